// sprax.events.GestureEvent, PressAndTapGestureEvent, TransformGestureEvent
// and GesturePhase: the events of gestures of two or more fingers. The
// native halves (zemplar::GestureEventObject, zemplar::GestureEventClass,
// zemplar::PressAndTapGestureEventObject and its class) hold the local and
// tap coordinates and convert them to stage coordinates through the target;
// TransformGestureEvent keeps its values in slots and has no native half.
// The constructors' parameter orders are what the player's gesture
// dispatch relies on.

package sprax.events {

[native(cls="GestureEventClass", instance="GestureEventObject")]
public class GestureEvent extends Event {
    public static const GESTURE_TWO_FINGER_TAP:String = "gestureTwoFingerTap";

    private var m_phase:String;
    private var m_ctrlKey:Boolean;
    private var m_altKey:Boolean;
    private var m_shiftKey:Boolean;
    private var m_commandKey:Boolean;
    private var m_controlKey:Boolean;

    public function GestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, phase:String = null,
                                 localX:Number = 0, localY:Number = 0, ctrlKey:Boolean = false,
                                 altKey:Boolean = false, shiftKey:Boolean = false, commandKey:Boolean = false,
                                 controlKey:Boolean = false);

    override public function clone():Event;
    override public function toString():String;

    [recipe(get=m_phase)] public function get phase():String;
    [recipe(set=m_phase)] public function set phase(value:String):void;
    [native] public function get localX():Number;
    [native] public function set localX(value:Number):void;
    [native] public function get localY():Number;
    [native] public function set localY(value:Number):void;
    [recipe(get=m_ctrlKey)] public function get ctrlKey():Boolean;
    [recipe(set=m_ctrlKey)] public function set ctrlKey(value:Boolean):void;
    [recipe(get=m_altKey)] public function get altKey():Boolean;
    [recipe(set=m_altKey)] public function set altKey(value:Boolean):void;
    [recipe(get=m_shiftKey)] public function get shiftKey():Boolean;
    [recipe(set=m_shiftKey)] public function set shiftKey(value:Boolean):void;
    [recipe(get=m_commandKey)] public function get commandKey():Boolean;
    [recipe(set=m_commandKey)] public function set commandKey(value:Boolean):void;
    [recipe(get=m_controlKey)] public function get controlKey():Boolean;
    [recipe(set=m_controlKey)] public function set controlKey(value:Boolean):void;
    public function get stageX():Number;
    public function get stageY():Number;

    [native] public function updateAfterEvent():void;
    [native] private function getStageX():Number;
    [native] private function getStageY():Number;
}

[native(cls="PressAndTapGestureEventClass", instance="PressAndTapGestureEventObject")]
public class PressAndTapGestureEvent extends GestureEvent {
    public static const GESTURE_PRESS_AND_TAP:String = "gesturePressAndTap";

    public function PressAndTapGestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                            phase:String = null, localX:Number = 0, localY:Number = 0,
                                            tapLocalX:Number = 0, tapLocalY:Number = 0, ctrlKey:Boolean = false,
                                            altKey:Boolean = false, shiftKey:Boolean = false,
                                            commandKey:Boolean = false, controlKey:Boolean = false);

    override public function clone():Event;
    override public function toString():String;

    [native] public function get tapLocalX():Number;
    [native] public function set tapLocalX(value:Number):void;
    [native] public function get tapLocalY():Number;
    [native] public function set tapLocalY(value:Number):void;
    public function get tapStageX():Number;
    public function get tapStageY():Number;
    [native] private function getTapStageX():Number;
    [native] private function getTapStageY():Number;
}

public class TransformGestureEvent extends GestureEvent {
    public static const GESTURE_ZOOM:String = "gestureZoom";
    public static const GESTURE_PAN:String = "gesturePan";
    public static const GESTURE_ROTATE:String = "gestureRotate";
    public static const GESTURE_SWIPE:String = "gestureSwipe";

    private var m_scaleX:Number;
    private var m_scaleY:Number;
    private var m_rotation:Number;
    private var m_offsetX:Number;
    private var m_offsetY:Number;

    public function TransformGestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                          phase:String = null, localX:Number = 0, localY:Number = 0,
                                          scaleX:Number = 1.0, scaleY:Number = 1.0, rotation:Number = 0,
                                          offsetX:Number = 0, offsetY:Number = 0, ctrlKey:Boolean = false,
                                          altKey:Boolean = false, shiftKey:Boolean = false,
                                          commandKey:Boolean = false, controlKey:Boolean = false);

    override public function clone():Event;
    override public function toString():String;

    [recipe(get=m_scaleX)] public function get scaleX():Number;
    [recipe(set=m_scaleX)] public function set scaleX(value:Number):void;
    [recipe(get=m_scaleY)] public function get scaleY():Number;
    [recipe(set=m_scaleY)] public function set scaleY(value:Number):void;
    [recipe(get=m_rotation)] public function get rotation():Number;
    [recipe(set=m_rotation)] public function set rotation(value:Number):void;
    [recipe(get=m_offsetX)] public function get offsetX():Number;
    [recipe(set=m_offsetX)] public function set offsetX(value:Number):void;
    [recipe(get=m_offsetY)] public function get offsetY():Number;
    [recipe(set=m_offsetY)] public function set offsetY(value:Number):void;
}

public final class GesturePhase {
    public static const BEGIN:String = "begin";
    public static const UPDATE:String = "update";
    public static const END:String = "end";
    public static const ALL:String = "all";

    [recipe(empty)] public function GesturePhase();
}

}
