// sprax.events.Event: the base of every event object. The native half
// (zemplar::EventObject, zemplar::EventClass) holds the fields the dispatcher
// reads and writes; the compiled half holds the type-name constants, the
// constructor, clone, toString and formatToString.

package sprax.events {

[native(cls="EventClass", instance="EventObject")]
public class Event {
    public static const ACTIVATE:String = "activate";
    public static const ADDED:String = "added";
    public static const ADDED_TO_STAGE:String = "addedToStage";
    public static const CANCEL:String = "cancel";
    public static const CHANGE:String = "change";
    public static const CLEAR:String = "clear";
    public static const CLOSE:String = "close";
    public static const COMPLETE:String = "complete";
    public static const CONNECT:String = "connect";
    public static const COPY:String = "copy";
    public static const CUT:String = "cut";
    public static const DEACTIVATE:String = "deactivate";
    public static const ENTER_FRAME:String = "enterFrame";
    public static const FRAME_CONSTRUCTED:String = "frameConstructed";
    public static const EXIT_FRAME:String = "exitFrame";
    public static const ID3:String = "id3";
    public static const INIT:String = "init";
    public static const MOUSE_LEAVE:String = "mouseLeave";
    public static const OPEN:String = "open";
    public static const PASTE:String = "paste";
    public static const REMOVED:String = "removed";
    public static const REMOVED_FROM_STAGE:String = "removedFromStage";
    public static const RENDER:String = "render";
    public static const RESIZE:String = "resize";
    public static const SCROLL:String = "scroll";
    public static const SELECT:String = "select";
    public static const SELECT_ALL:String = "selectAll";
    public static const SOUND_COMPLETE:String = "soundComplete";
    public static const TAB_CHILDREN_CHANGE:String = "tabChildrenChange";
    public static const TAB_ENABLED_CHANGE:String = "tabEnabledChange";
    public static const TAB_INDEX_CHANGE:String = "tabIndexChange";
    public static const UNLOAD:String = "unload";
    public static const FULLSCREEN:String = "fullScreen";
    public static const CLOSING:String = "closing";
    public static const EXITING:String = "exiting";
    public static const DISPLAYING:String = "displaying";
    public static const NETWORK_CHANGE:String = "networkChange";
    public static const USER_IDLE:String = "userIdle";
    public static const USER_PRESENT:String = "userPresent";
    public static const STANDARD_OUTPUT_CLOSE:String = "standardOutputClose";
    public static const STANDARD_ERROR_CLOSE:String = "standardErrorClose";
    public static const STANDARD_INPUT_CLOSE:String = "standardInputClose";
    public static const HTML_BOUNDS_CHANGE:String = "htmlBoundsChange";
    public static const HTML_RENDER:String = "htmlRender";
    public static const HTML_DOM_INITIALIZE:String = "htmlDOMInitialize";
    public static const LOCATION_CHANGE:String = "locationChange";

    public function Event(type:String, bubbles:Boolean = false, cancelable:Boolean = false);

    [native] private function ctor(type:String, bubbles:Boolean, cancelable:Boolean):void;
    [native] public function get type():String;
    [native] public function get bubbles():Boolean;
    [native] public function get cancelable():Boolean;
    [native] public function get target():Object;
    [native] public function get currentTarget():Object;
    [native] public function get eventPhase():uint;
    [native] public function stopPropagation():void;
    [native] public function stopImmediatePropagation():void;
    [native] public function preventDefault():void;
    [native] public function isDefaultPrevented():Boolean;

    public function clone():Event;
    public function toString():String;
    public function formatToString(className:String, ...args):String;
}

}
