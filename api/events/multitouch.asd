// sprax.ui.Multitouch and MultitouchInputMode: how touches reach scripts
// (touch-point events, gesture events or neither) and what the device can
// do with them. Every member of Multitouch is a native of its class object
// (zemplar::MultitouchClass), which asks the player.

package sprax.ui {

[native(cls="MultitouchClass")]
public final class Multitouch {
    // Refused: the class has only static members.
    [recipe(empty)] public function Multitouch();

    [native] public static function get inputMode():String;
    [native] public static function set inputMode(value:String):void;
    [native] public static function get supportsTouchEvents():Boolean;
    [native] public static function get supportsGestureEvents():Boolean;
    [native] public static function get supportedGestures():Vector.<String>;
    [native] public static function get maxTouchPoints():int;
}

public final class MultitouchInputMode {
    public static const NONE:String = "none";
    public static const GESTURE:String = "gesture";
    public static const TOUCH_POINT:String = "touchPoint";

    [recipe(empty)] public function MultitouchInputMode();
}

}
