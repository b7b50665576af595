// sprax.display.MovieClip: a sprite with a timeline (natives of
// zemplar::MovieClipObject): frames, scenes and labels, the gotos, and the
// frame scripts a timeline class registers with addFrameScript.

package sprax.display {

[native(cls="MovieClipClass", instance="MovieClipObject")]
public dynamic class MovieClip extends Sprite {
    public function MovieClip();

    [native] public function play():void;
    [native] public function stop():void;
    [native] public function nextFrame():void;
    [native] public function prevFrame():void;
    [native] public function nextScene():void;
    [native] public function prevScene():void;
    [native] public function gotoAndPlay(frame:Object, scene:String = null):void;
    [native] public function gotoAndStop(frame:Object, scene:String = null):void;
    [native] public function get currentFrame():int;
    [native] public function get totalFrames():int;
    [native] public function get framesLoaded():int;
    [native] public function get currentLabel():String;
    [native] public function get currentFrameLabel():String;
    [native] public function get currentScene():Scene;
    [native] public function get scenes():Array;
    public function get currentLabels():Array;
    [native] public function addFrameScript(...args):void;
    [native] public function set enabled(value:Boolean):void;
    [native] public function get enabled():Boolean;
    [native] public function set trackAsMenu(value:Boolean):void;
    [native] public function get trackAsMenu():Boolean;
}

}
