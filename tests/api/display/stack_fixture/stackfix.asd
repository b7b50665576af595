// The application block of the stack-overflow tests: a document class whose
// first-frame script recurses 100,000 calls deep and converts an array that
// holds itself, each inside a try block that keeps what it caught. Its
// compiled methods are in stack_fixture_compiled.cpp.

package stackfix {

import sprax.display.MovieClip;

public dynamic class Deep extends MovieClip {
    public var deepCaught:*;
    public var joinCaught:*;
    public var frame1Runs:int;

    public function Deep();
    public function frame1():*;
    // n calls of itself below this one; answers n.
    public function deep(n:int):int;

    pool {
        addFrameScript; frame1; deep; push; toString;
    }
}

}
