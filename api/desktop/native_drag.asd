// sprax.desktop.NativeDragOptions, NativeDragActions and NativeDragManager:
// dragging data between the application and the system. This phone has no
// native drag and drop: the manager says it is unsupported and every member
// answers a fixed value without looking at its arguments (compiled,
// native_drag_compiled.cpp).

package sprax.desktop {

import sprax.display.BitmapData;
import sprax.display.InteractiveObject;
import sprax.geom.Point;

public class NativeDragOptions {
    public var allowCopy:Boolean = true;
    public var allowMove:Boolean = true;
    public var allowLink:Boolean = true;

    [recipe(ctor)] public function NativeDragOptions();
    public function toString():String;
}

public class NativeDragActions {
    public static const COPY:String = "copy";
    public static const MOVE:String = "move";
    public static const LINK:String = "link";
    public static const NONE:String = "none";

    [recipe(ctor)] public function NativeDragActions();
}

public class NativeDragManager {
    [recipe(ctor)] public function NativeDragManager();

    public static function get dropAction():String;
    [recipe(empty)] public static function set dropAction(value:String):void;
    [recipe(empty)] public static function acceptDragDrop(target:InteractiveObject):void;
    public static function get isDragging():Boolean;
    public static function get dragInitiator():InteractiveObject;
    [recipe(empty)] public static function doDrag(dragInitiator:InteractiveObject, clipboard:Clipboard,
                                                        dragImage:BitmapData = null, offset:Point = null,
                                                        allowedActions:NativeDragOptions = null):void;
    [API(668)] public static function get isSupported():Boolean;
}


}
