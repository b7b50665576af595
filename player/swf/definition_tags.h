// player/swf/definition_tags.h: the handlers of the definition tags that only
// record where a character's data lies (shapes, morph shapes, buttons, texts,
// edit texts, sprites, video streams, binary data, scaling grids), tag 85,
// FreeCharacter and DefineSceneAndFrameLabelData, and VideoFrame, the
// control tag that fills a video stream's frame tables. Each takes the
// timeline whose reader stands at the body of the current tag (tagEnd and
// tagCode set) and copies nothing: characters point into the movie buffer.
// The first definition of an id wins; a later one is ignored whole.
#pragma once

#include <cstdint>

class ScriptThread;

// DefineShape, DefineShape2, DefineShape3, DefineShape4 (code 2, 22, 32, 83).
void handleDefineShape(ScriptThread& thread, std::uint16_t code);
// DefineMorphShape, DefineMorphShape2 (46, 84).
void handleDefineMorphShape(ScriptThread& thread, std::uint16_t code);
// DefineButton, DefineButton2 (7, 34).
void handleDefineButton(ScriptThread& thread, std::uint16_t code);
// DefineText, DefineText2 (11, 33).
void handleDefineText(ScriptThread& thread, std::uint16_t code);
void handleDefineEditText(ScriptThread& thread);
void handleDefineSprite(ScriptThread& thread);
void handleDefineVideoStream(ScriptThread& thread);
void handleVideoFrame(ScriptThread& thread);
void handleDefineBinaryData(ScriptThread& thread);
void handleDefineScalingGrid(ScriptThread& thread);
void handleFreeCharacter(ScriptThread& thread);
// Only for timelines that record their code tags (not bound to the older
// script model); a corrupt table flags corrupt content and keeps what was read.
void handleDefineSceneAndFrameLabelData(ScriptThread& thread);

// Tag 85: places a bitmap character directly at a depth of the timeline's
// own display object, through a player-made record (type 12, id 0xFFF4) that
// owns a surface sharing the bitmap's pixels. Other character types and
// undefined ids are ignored, and so is a bitmap whose surface cannot be made.
void handlePlaceBitmapImage(ScriptThread& thread);

// Runs the handler of one of the definition codes above (not VideoFrame),
// or of the bitmap, font and asset tags (bitmap_tags.h, font_tags.h,
// movie_assets.h); false for any other code.
bool handleDefinitionTag(ScriptThread& thread, std::uint16_t code);
