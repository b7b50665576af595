// player/display/video_drawing.h: the drawing of an embedded video object:
// which frames of its character go to the decoder before it is drawn (from
// the nearest key frame, or on from the last frame shown), and the
// bitmap-filled rectangle that shows the frame bitmap over the character's
// bounds. The decoder itself belongs to the sound and video layer.
#pragma once

class SObject;
struct RenderTransform;

// Decodes up to the object's target frame and builds its fill and edges;
// nothing when the object already has colours or no frame bitmap.
void buildVideoDrawing(SObject& object, const RenderTransform& t, bool geometryOnly);

// Gives a placed video object its frame bitmap and, through the player's
// factory, its decoder.
void attachVideoDecoder(SObject& object);

// Blanks the frame a video object shows (its pixels zeroed) and redraws it.
// The frame stays the last one shown, so it is not decoded again: the
// video stays blank until its next frame. Nothing is blanked for a frame
// bitmap without pixels of its own.
void clearVideoFrame(SObject& object);
