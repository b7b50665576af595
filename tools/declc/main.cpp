// tools/declc/main.cpp: the declaration compiler's command line. Builds one ABC
// block from its .asd files and class registry and writes the block, its
// listing, its status and its generated C++ into the output directory.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/abcwriter/abc_dump.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/abc_reader.h"
#include "tools/abcwriter/sha1.h"
#include "tools/decl/lower.h"
#include "tools/decl/model.h"
#include "tools/declc/cpp_gen.h"
#include "tools/declc/self_check.h"
#include "tools/declc/status.h"

namespace {

// Turns command-line arguments into options and runs the build as one straight pipeline. parseArgs
// fills Args, and main then builds the block, lowers it, emits bytes, checks those bytes, hashes
// them and generates C++ from them, each step using results of earlier ones. Output is written
// only after all of these have succeeded, so a bad declaration or failed check leaves the output
// directory untouched. Errors travel as exceptions to the single handler in main, which gives exit
// code 1, while an incomplete command line gives 2.
const char kUsage[] =
    "usage: declc --block NAME --registry FILE --out-dir DIR [options] FILE.asd...\n"
    "  --pinned FILE          ids fixed by native code (\"<id> <class name>\" lines)\n"
    "  --expect-classes N     the registry must list exactly N classes\n"
    "  --main-script FILE     the script placed last (the main script)\n"
    "  --import FILE.asd      declarations of a block this one builds on (repeatable)\n"
    "  --app                  an application block: plain qualified names only\n"
    "  --strict               pending methods and classes are errors\n"
    "  --pending-list FILE    classes and scripts whose C++ is not written yet: stubs\n"
    "  --runtime-header H     header the generated C++ includes for runtime types\n"
    "  --value-header H       header the slot structs include for value types\n"
    "  --native-header H      header declaring native classes (repeatable)\n"
    "  --class-enum NAME      name of the generated class-id enum\n";

struct Args {
  decl::BlockOptions block;
  declc::CppOptions cpp;
  std::string outDir;
};

// Throws on an unknown option or a missing value, and returns false when a required argument is
// absent, so main can tell a specific error from a plain need for the usage text.
bool parseArgs(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances the loop's own i, so the value is not seen again as an option or input file. With
    // "--block core a.asd", i goes from 1 to 2 here and the loop resumes at a.asd.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    // The test for a leading "--" has to stay below the known options, since it rejects whatever
    // they did not match. What remains is an input file, kept in command-line order.
    if (arg == "--block") a.block.name = value();
    else if (arg == "--registry") a.block.registryPath = value();
    else if (arg == "--pinned") a.block.pinnedPath = value();
    else if (arg == "--expect-classes") a.block.expectedClassCount = static_cast<std::uint32_t>(std::stoul(value()));
    else if (arg == "--main-script") a.block.mainScript = value();
    else if (arg == "--import") a.block.imports.push_back(value());
    else if (arg == "--app") a.block.qnamesOnly = true;
    else if (arg == "--strict") a.block.strict = true;
    else if (arg == "--pending-list") a.block.pendingListPath = value();
    else if (arg == "--runtime-header") a.cpp.runtimeHeader = value();
    else if (arg == "--value-header") a.cpp.valueHeader = value();
    else if (arg == "--native-header") a.cpp.nativeHeaders.push_back(value());
    else if (arg == "--class-enum") a.cpp.classEnum = value();
    else if (arg == "--out-dir") a.outDir = value();
    else if (arg.rfind("--", 0) == 0) throw std::runtime_error("unknown option " + arg);
    else a.block.files.push_back(arg);
  }
  return !a.block.name.empty() && !a.block.registryPath.empty() && !a.outDir.empty() && !a.block.files.empty();
}

// Binary mode keeps the ABC bytes free of newline translation. A failed open leaves the stream in
// a failed state, so the test after the write reports that too. The directory must already exist.
void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  try {
    if (!parseArgs(argc, argv, args)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::unique_ptr<decl::Block> block = decl::buildBlock(args.block);
    abc::AbcFile lowered = decl::lowerBlock(*block);
    abc::EmitResult emitted = abc::emitAbc(lowered);
    // Throws on the first disagreement, which stops the run before the digest, the C++ and the
    // files are made.
    declc::selfCheck(*block, lowered, emitted.bytes);
    abc::Sha1Digest digest = abc::sha1(emitted.bytes);
    std::map<std::string, std::string> files = declc::generateCpp(*block, emitted, digest, args.cpp);

    std::filesystem::path dir(args.outDir);
    std::filesystem::create_directories(dir);
    const std::string& name = args.block.name;
    // Copying by iterator range keeps zero bytes, which a C string conversion would cut at.
    writeFile(dir / (name + ".abc"), std::string(emitted.bytes.begin(), emitted.bytes.end()));
    // The listing is made from a fresh read of the bytes, not from the lowered model, so it
    // describes what the .abc file holds.
    writeFile(dir / (name + ".abc.txt"), abc::dumpAbc(abc::readAbc(emitted.bytes), emitted.bytes.size()));
    std::string status = declc::statusText(*block, emitted.bytes.size());
    writeFile(dir / (name + "_status.txt"), status);
    for (const auto& [file, content] : files) writeFile(dir / file, content);
    // Printed last, so a status on stdout means that the writes above raised no error.
    std::fputs(status.c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
