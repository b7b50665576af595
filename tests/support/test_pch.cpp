// The one source of runtime_test_pch, the target that compiles the test
// executables' precompiled header (cmake/RuntimeTargets.cmake).
