// sprax.display.Sprite: a container with a node of its own (natives of
// zemplar::SpriteObject) and a Graphics drawing into it: button behaviour,
// dragging with the mouse and with touch points, and the construction of
// the timeline's children. The sound transform of its streaming sound
// joins with SoundTransform.

package sprax.display {

import sprax.geom.Rectangle;
import sprax.media.SoundTransform;

[native(cls="SpriteClass", instance="SpriteObject")]
public class Sprite extends DisplayObjectContainer {
    public function Sprite();

    [native] private function constructChildren():void;
    [native] public function get graphics():Graphics;
    [native] public function get buttonMode():Boolean;
    [native] public function set buttonMode(value:Boolean):void;
    [native] public function get useHandCursor():Boolean;
    [native] public function set useHandCursor(value:Boolean):void;
    [native] public function get hitArea():Sprite;
    [native] public function set hitArea(value:Sprite):void;
    [native] public function startDrag(lockCenter:Boolean = false, bounds:Rectangle = null):void;
    [native] public function stopDrag():void;
    [native] public function startTouchDrag(touchPointID:int, lockCenter:Boolean = false,
                                            bounds:Rectangle = null):void;
    [native] public function stopTouchDrag(touchPointID:int):void;
    [native] public function get dropTarget():DisplayObject;
    [native] public function get soundTransform():SoundTransform;
    [native] public function set soundTransform(sndTransform:SoundTransform):void;
}

}
