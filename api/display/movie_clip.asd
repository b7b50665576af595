// sprax.display.MovieClip: a sprite with a timeline (natives of
// zemplar::MovieClipObject).

package sprax.display {

[native(cls="MovieClipClass", instance="MovieClipObject"), pending]
public dynamic class MovieClip extends Sprite {
    [pending] public function MovieClip();

    [native] public function play():void;
    [native] public function stop():void;
    [native] public function nextFrame():void;
    [native] public function prevFrame():void;
    [native] public function gotoAndPlay(frame:Object, scene:String = null):void;
    [native] public function gotoAndStop(frame:Object, scene:String = null):void;
    [native] public function get currentFrame():int;
    [native] public function get totalFrames():int;
    [native] public function get framesLoaded():int;
    [native] public function set enabled(value:Boolean):void;
    [native] public function get enabled():Boolean;
    [native] public function set trackAsMenu(value:Boolean):void;
    [native] public function get trackAsMenu():Boolean;
}

}
