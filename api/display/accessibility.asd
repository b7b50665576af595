// sprax.accessibility: present for compatibility only, there being no
// screen-reader bridge on this platform. Accessibility answers that nothing
// listens and refuses its two operations (natives of zemplar::
// AccessibilityClass); the implementation base answers every query with
// nothing, and the properties are a plain record (both compiled,
// accessibility_compiled.cpp).

package sprax.accessibility {

import sprax.display.DisplayObject;
import sprax.geom.Rectangle;

[native(cls="AccessibilityClass")]
public final class Accessibility {
    [recipe(ctor)] public function Accessibility();

    [native] public static function get active():Boolean;
    [native] public static function sendEvent(source:DisplayObject, childID:uint, eventType:uint,
                                              nonHTML:Boolean = false):void;
    [native] public static function updateProperties():void;
}

public class AccessibilityImplementation {
    public var stub:Boolean = false;
    public var errno:uint = 0;

    [recipe(ctor)] public function AccessibilityImplementation();

    public function get_accRole(childID:uint):uint;
    public function get_accState(childID:uint):uint;
    public function get_accName(childID:uint):String;
    public function get_accValue(childID:uint):String;
    public function get_accDefaultAction(childID:uint):String;
    public function accDoDefaultAction(childID:uint):void;
    public function isLabeledBy(labelBounds:Rectangle):Boolean;
    public function getChildIDArray():Array;
    public function accLocation(childID:uint):*;
    public function get_accSelection():Array;
    public function get_accFocus():uint;
    public function accSelect(operation:uint, childID:uint):void;
}

public class AccessibilityProperties {
    public var name:String = "";
    public var description:String = "";
    public var shortcut:String = "";
    public var silent:Boolean = false;
    public var forceSimple:Boolean = false;
    public var noAutoLabeling:Boolean = false;

    [recipe(ctor)] public function AccessibilityProperties();
}

public interface ISearchableText {
    function get searchText():String;
}

public interface ISimpleTextSelection {
    function get selectionAnchorIndex():int;
    function get selectionActiveIndex():int;
}

}
