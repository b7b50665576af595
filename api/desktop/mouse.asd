// sprax.ui.Mouse and MouseCursor: hiding and showing the pointer and the
// cursor script asks for. Mouse's members are natives of its class object
// (zemplar::MouseClass, mouse_class.cpp); this phone has no pointer cursor,
// so the choices are kept and read back without a visible effect.

package sprax.ui {

[native(cls="MouseClass")]
public final class Mouse {
    // Refused by the class object: the class has only static members.
    [recipe(empty)] public function Mouse();

    [native] public static function hide():void;
    [native] public static function show():void;
    [API(667), native] public static function get supportsCursor():Boolean;
    [API(662), native] public static function get cursor():String;
    [API(662), native] public static function set cursor(value:String):void;
}

public final class MouseCursor {
    public static const AUTO:String = "auto";
    public static const ARROW:String = "arrow";
    public static const BUTTON:String = "button";
    public static const HAND:String = "hand";
    public static const IBEAM:String = "ibeam";

    [recipe(ctor)] public function MouseCursor();
}

}
