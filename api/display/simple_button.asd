// sprax.display.SimpleButton: a display object showing one of four state
// objects (up, over, down; the hit-test state is its hit area). A button of
// the timeline builds its states from its character's records, one made by
// script takes them from its arguments (natives of zemplar::
// SimpleButtonObject). The sound transform joins with SoundTransform.

package sprax.display {

import sprax.media.SoundTransform;

[native(cls="SimpleButtonClass", instance="SimpleButtonObject")]
public class SimpleButton extends InteractiveObject {
    public function SimpleButton(upState:DisplayObject = null, overState:DisplayObject = null,
                                 downState:DisplayObject = null, hitTestState:DisplayObject = null);

    [native] public function get upState():DisplayObject;
    [native] public function set upState(value:DisplayObject):void;
    [native] public function get overState():DisplayObject;
    [native] public function set overState(value:DisplayObject):void;
    [native] public function get downState():DisplayObject;
    [native] public function set downState(value:DisplayObject):void;
    [native] public function get hitTestState():DisplayObject;
    [native] public function set hitTestState(value:DisplayObject):void;
    [native] public function get enabled():Boolean;
    [native] public function set enabled(value:Boolean):void;
    [native] public function get trackAsMenu():Boolean;
    [native] public function set trackAsMenu(value:Boolean):void;
    [native] public function get useHandCursor():Boolean;
    [native] public function set useHandCursor(value:Boolean):void;
    [native] public function get soundTransform():SoundTransform;
    [native] public function set soundTransform(sndTransform:SoundTransform):void;
    [native] private function _updateButton():void;
}

}
