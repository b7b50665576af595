// ID3 tags of an older-model sound against TagLib: BM_Id3Read/ours reads
// the "id3" object of a sound attached to an MP3 character of a movie (the
// ID3v2.3 tag at the data's start and the ID3v1 block at its end, every
// frame turned into a string member); BM_Id3Read/taglib reads the same file
// bytes with TagLib (TagLib::MPEG::File over a byte-vector stream, which
// parses the file's TagLib::ID3v2::Tag and ID3v1 tag) and turns every frame
// of the ID3v2 tag into a string, plus the common fields. The MP3 file is
// encoded and tagged at start by ffmpeg (half a second of a tone, eleven
// text frames); without ffmpeg the run stops. Items are tag reads.
#include <benchmark/benchmark.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tstring.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "older/natives/sound_natives.h"
#include "older/object/native_table.h"
#include "older/object/script_object.h"
#include "older/older_model.h"
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "gc/vxgc.h"
#include "platform/host/async_manager.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

std::vector<std::uint8_t> taggedMp3() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string path = "/tmp/bench_older_id3_" + std::to_string(::getpid()) + ".mp3";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ac 1 -ar 44100 -c:a libmp3lame -b:a 64k "
        "-metadata title='A song title' -metadata artist='An artist' -metadata album='An album' "
        "-metadata date=2001 -metadata comment='A comment' -metadata track=7 -metadata genre=Rock "
        "-metadata composer='A composer' -metadata publisher='A label' -metadata copyright='Someone' "
        "-id3v2_version 3 -write_id3v1 1 '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "bench_older_model: ffmpeg could not make the MP3 file\n");
      std::exit(1);
    }
    std::vector<std::uint8_t> out;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      std::uint8_t buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.insert(out.end(), buffer, buffer + n);
      std::fclose(in);
    }
    std::remove(path.c_str());
    return out;
  }();
  return bytes;
}

Vxgc::GCHeap* id3PageHeap() {
  static Vxgc::GCHeap* instance = [] {
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
    }
    return Vxgc::GCHeap::getInstance();
  }();
  return instance;
}

// A player whose root movie defines the MP3 as sound 1, exported as
// "tagged", and a sound object attached to it.
struct Id3Run {
  Id3Run() : gc(new Vxgc::GC(id3PageHeap(), Vxgc::CollectorMode::kIncremental)) {
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    player = new HeadlessPlayer(async, gc, &model);
    movies = std::make_unique<CorePlayerMovies>(*player);
    player->m_rootClip = &movies->rootPlayer();
    std::vector<std::uint8_t> data = {0, 0};
    const std::vector<std::uint8_t>& mp3 = taggedMp3();
    data.insert(data.end(), mp3.begin(), mp3.end());
    swfw::TagStream tags;
    tags.add(swfw::defineSound({1, 2, 3, true, false, 22050, data}));
    tags.add(swfw::exportAssets({{1, "tagged"}}));
    tags.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    file = swfw::writeSwf(header, tags);
    ScriptPlayer& movie = movies->rootPlayer();
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    while (movie.m_currentFrame < 0 && movie.doTag() == 0) {
    }
    sound = static_cast<::ScriptObject*>(player->newScriptObject(nullptr));
    soundRoot = std::make_unique<Vxgc::GCRoot>(gc, &sound, sizeof sound);
    sound->incrementRef();
    sound->setProto(value(player->newScriptObject(nullptr)), 0);
    call(17, {}, true);
    ScriptAtom name;
    name.setString(*player, "tagged", 8);
    call(7, {name}, false);
  }
  ~Id3Run() {
    sound->decrementRef();
    soundRoot.reset();
    movies.reset();
    delete player;
    enter.reset();
    delete gc;
  }
  static ScriptAtom value(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  void call(std::int32_t index, std::vector<ScriptAtom> args, bool construct) {
    NativeCallInfo info{player, &movies->rootPlayer(), std::int32_t(args.size()), args.data(),
                        std::uint8_t(construct ? 1 : 0), ScriptAtom(), sound, index};
    soundNative(info);
  }

  Vxgc::EnterFrame frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  ASyncManager async;
  Dud1Model model;
  HeadlessPlayer* player = nullptr;
  std::unique_ptr<CorePlayerMovies> movies;
  std::vector<std::uint8_t> file;
  ::ScriptObject* sound = nullptr;
  std::unique_ptr<Vxgc::GCRoot> soundRoot;
};

void id3ReadOurs(benchmark::State& state) {
  Id3Run run;
  std::int32_t members = 0;
  for (auto _ : state) {
    ScriptAtom id3;
    readSoundID3(*run.player, run.sound, id3);
    auto* o = static_cast<::ScriptObject*>(id3.object());
    if (o == nullptr) {
      state.SkipWithError("no id3 object");
      return;
    }
    members = o->slotCount();
    benchmark::DoNotOptimize(members);
    run.gc->reap(false);
  }
  state.counters["members"] = members;
  state.SetItemsProcessed(state.iterations());
}

void id3ReadTaglib(benchmark::State& state) {
  const std::vector<std::uint8_t>& mp3 = taggedMp3();
  const TagLib::ByteVector bytes(reinterpret_cast<const char*>(mp3.data()), static_cast<unsigned int>(mp3.size()));
  std::size_t members = 0;
  for (auto _ : state) {
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    std::map<std::string, std::string> out;
    if (TagLib::Tag* tag = file.tag()) {
      out["songname"] = tag->title().to8Bit(true);
      out["artist"] = tag->artist().to8Bit(true);
      out["album"] = tag->album().to8Bit(true);
      out["comment"] = tag->comment().to8Bit(true);
      out["genre"] = tag->genre().to8Bit(true);
      out["year"] = std::to_string(tag->year());
      out["track"] = std::to_string(tag->track());
    }
    if (TagLib::ID3v2::Tag* v2 = file.ID3v2Tag()) {
      for (TagLib::ID3v2::Frame* frame : v2->frameList())
        out[std::string(frame->frameID().data(), frame->frameID().size())] = frame->toString().to8Bit(true);
    }
    members = out.size();
    benchmark::DoNotOptimize(members);
  }
  state.counters["members"] = double(members);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(id3ReadOurs)->Name("BM_Id3Read/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(id3ReadTaglib)->Name("BM_Id3Read/taglib")->Unit(benchmark::kMicrosecond);
