// sprax.media.Video: the display object that shows decoded video, an
// embedded video character placed by a timeline or a rectangle made by
// script (zemplar::VideoObject, video_object.h). The constructor is
// compiled (video_object.cpp). attachNetStream takes the stream untyped:
// any value but a NetStream or null changes nothing.

package sprax.media {

import sprax.display.DisplayObject;

[native(cls="VideoClass", instance="VideoObject")]
public class Video extends DisplayObject {
    public function Video(width:int = 320, height:int = 240);

    [native] private function ctor(width:int, height:int):void;
    [native] public function get smoothing():Boolean;
    [native] public function set smoothing(value:Boolean):void;
    [native] public function get deblocking():int;
    [native] public function set deblocking(value:int):void;
    [native] public function get videoWidth():int;
    [native] public function get videoHeight():int;
    [native] public function attachNetStream(netStream:Object):void;
    [native] public function attachCamera(camera:Camera):void;
    [native] public function clear():void;
}

}
