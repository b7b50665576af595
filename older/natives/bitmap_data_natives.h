// older/natives/bitmap_data_natives.h: native class 1100, the bitmap data of
// the older model. Its object (kind 27) holds one reference of a
// BitmapDataSurface, the pixel store the newer model's BitmapData uses too;
// every pixel operation is the surface's or the rendering layer's, and
// filters are the filter objects' own engine records. The dispatcher
// resolves the receiver, presets the result to -1 (every index but the
// constructor and createFromSymbol), converts the arguments (integers by
// ToUint32 read as signed, rectangles and points truncated) and reports
// failures as negative results, never as script errors. Also the bitmap
// argument rule other natives share. Player thread only.
#pragma once

class BitmapDataSurface;
class ScriptAtom;
struct NativeCallInfo;

// Dispatcher of class 1100: 0 constructor, 1 to 24 the methods, 40
// createFromSymbol, 100 width, 102 height, 104 rect, 106 transparent.
void bitmapDataNative(NativeCallInfo& call);

// A value's bitmap surface: a bitmap object's own; a clip reference or a
// target path naming a display object that shows a script bitmap, that
// bitmap's; else null. With ownPixels a surface that shares a symbol's
// pixels gets its own first.
[[nodiscard]] BitmapDataSurface* valueToBitmapSurface(NativeCallInfo& call, const ScriptAtom& value, bool ownPixels);
// The result becomes a new object of the script's BitmapData class showing
// the surface, whose one reference it takes over (released when the class
// makes no bitmap object).
void newScriptBitmapData(NativeCallInfo& call, BitmapDataSurface* surface);
