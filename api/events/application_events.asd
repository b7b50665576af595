// The application, window, file, database and media event classes of
// sprax.events, and the focus and other input events built on Event,
// ActivityEvent and MouseEvent. Compiled only; instances are the native
// object of their nearest native base followed by the slots. Classes whose
// types were not declared with these (File, StorageVolume, BitmapData,
// Clipboard, NativeDragOptions) take those values as Object. The constructors of
// HTMLUncaughtScriptExceptionEvent, NativeDragEvent and ScreenMouseEvent,
// and the stack-trace accessors, are application_events.cpp.

package sprax.events {

import sprax.display.InteractiveObject;
import sprax.geom.Rectangle;
import sprax.utils.ByteArray;

public class InvokeEvent extends Event {
    public static const INVOKE:String = "invoke";

    private var m_dir:Object;
    private var m_argv:Array;
    private var m_reason:String;

    [recipe(ctor_pass=3)]
    public function InvokeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, dir:Object = null,
                                argv:Array = null, reason:String = "standard");

    [recipe(clone="type bubbles cancelable currentDirectory arguments reason")] override public function clone():Event;
    [recipe(get=m_dir)] public function get currentDirectory():Object;
    [recipe(get=m_argv)] public function get arguments():Array;
    [recipe(get=m_reason)] public function get reason():String;
}

public class BrowserInvokeEvent extends Event {
    public static const BROWSER_INVOKE:String = "browserInvoke";

    private var m_arguments:Array;
    private var m_sandboxType:String;
    private var m_securityDomain:String;
    private var m_isHTTPS:Boolean;
    private var m_isUserEvent:Boolean;

    [recipe(ctor_pass=3)]
    public function BrowserInvokeEvent(type:String, bubbles:Boolean, cancelable:Boolean, arguments:Array,
                                       sandboxType:String, securityDomain:String, isHTTPS:Boolean,
                                       isUserEvent:Boolean);

    [recipe(clone="type bubbles cancelable arguments sandboxType securityDomain isHTTPS isUserEvent")]
    override public function clone():Event;
    [recipe(get=m_arguments)] public function get arguments():Array;
    [recipe(get=m_sandboxType)] public function get sandboxType():String;
    [recipe(get=m_securityDomain)] public function get securityDomain():String;
    [recipe(get=m_isHTTPS)] public function get isHTTPS():Boolean;
    [recipe(get=m_isUserEvent)] public function get isUserEvent():Boolean;
}

public class HTMLUncaughtScriptExceptionEvent extends Event {
    public static const UNCAUGHT_SCRIPT_EXCEPTION:* = "uncaughtScriptException";

    public var exceptionValue:*;
    private var m_stackTraceToCopy:Array;
    private var m_stackTrace:Array;

    public function HTMLUncaughtScriptExceptionEvent(exceptionValue:*);

    override public function clone():Event;
    public function get stackTrace():Array;
    public function set stackTrace(value:Array):void;
}

public class NativeWindowBoundsEvent extends Event {
    public static const MOVING:String = "moving";
    public static const MOVE:String = "move";
    public static const RESIZING:String = "resizing";
    public static const RESIZE:String = "resize";

    private var m_beforeBounds:Rectangle;
    private var m_afterBounds:Rectangle;

    [recipe(ctor_pass=3)]
    public function NativeWindowBoundsEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                            beforeBounds:Rectangle = null, afterBounds:Rectangle = null);

    [recipe(clone="type bubbles cancelable beforeBounds afterBounds")] override public function clone():Event;
    [recipe(call="formatToString NativeWindowBoundsEvent type bubbles cancelable beforeBounds afterBounds")]
    override public function toString():String;
    [recipe(get=m_beforeBounds)] public function get beforeBounds():Rectangle;
    [recipe(get=m_afterBounds)] public function get afterBounds():Rectangle;
}

public class NativeWindowDisplayStateEvent extends Event {
    public static const DISPLAY_STATE_CHANGING:String = "displayStateChanging";
    public static const DISPLAY_STATE_CHANGE:String = "displayStateChange";

    private var m_beforeDisplayState:String;
    private var m_afterDisplayState:String;

    [recipe(ctor_pass=3)]
    public function NativeWindowDisplayStateEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                                  beforeDisplayState:String = "", afterDisplayState:String = "");

    [recipe(clone="type bubbles cancelable beforeDisplayState afterDisplayState")]
    override public function clone():Event;
    [recipe(call="formatToString NativeWindowDisplayStateEvent type bubbles cancelable beforeDisplayState afterDisplayState")]
    override public function toString():String;
    [recipe(get=m_beforeDisplayState)] public function get beforeDisplayState():String;
    [recipe(get=m_afterDisplayState)] public function get afterDisplayState():String;
}

public class StageOrientationEvent extends Event {
    public static const ORIENTATION_CHANGING:String = "orientationChanging";
    public static const ORIENTATION_CHANGE:String = "orientationChange";

    private var m_beforeOrientation:String;
    private var m_afterOrientation:String;
    private var m_beforeBounds:Rectangle;
    private var m_afterBounds:Rectangle;

    [recipe(ctor_pass=3)]
    public function StageOrientationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                          beforeOrientation:String = null, afterOrientation:String = null);

    [recipe(clone="type bubbles cancelable beforeOrientation afterOrientation")]
    override public function clone():Event;
    [recipe(call="formatToString StageOrientationEvent type bubbles cancelable beforeOrientation afterOrientation")]
    override public function toString():String;
    [recipe(get=m_beforeOrientation)] public function get beforeOrientation():String;
    [recipe(get=m_afterOrientation)] public function get afterOrientation():String;
    [recipe(get=m_beforeBounds)] public function get beforeBounds():Rectangle;
    [recipe(get=m_afterBounds)] public function get afterBounds():Rectangle;
}

// No clone and no toString of its own: both are Event's.
public class FileListEvent extends Event {
    public static const DIRECTORY_LISTING:String = "directoryListing";
    public static const SELECT_MULTIPLE:String = "selectMultiple";

    public var files:Array;

    [recipe(ctor_pass=3)]
    public function FileListEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  files:Array = null);
}

public class StorageVolumeChangeEvent extends Event {
    public static const STORAGE_VOLUME_MOUNT:String = "storageVolumeMount";
    public static const STORAGE_VOLUME_UNMOUNT:String = "storageVolumeUnmount";

    private var _rootDirectory:Object;
    private var _volume:Object;

    [recipe(ctor_pass=3)]
    public function StorageVolumeChangeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                             rootDirectory:Object = null, volume:Object = null);

    [recipe(clone="type bubbles cancelable rootDirectory storageVolume")] override public function clone():Event;
    [recipe(call="formatToString StorageVolumeChangeEvent type bubbles cancelable rootDirectory storageVolume")]
    override public function toString():String;
    [recipe(get=_rootDirectory)] public function get rootDirectory():Object;
    [recipe(get=_volume)] public function get storageVolume():Object;
}

public class ActivityEvent extends Event {
    public static const ACTIVITY:String = "activity";

    private var m_activating:Boolean;

    [recipe(ctor_pass=3)]
    public function ActivityEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  activating:Boolean = false);

    [recipe(clone="type bubbles cancelable activating")] override public function clone():Event;
    [recipe(call="formatToString ActivityEvent type bubbles cancelable eventPhase activating")]
    override public function toString():String;
    [recipe(get=m_activating)] public function get activating():Boolean;
    [recipe(set=m_activating)] public function set activating(value:Boolean):void;
}

public class SQLEvent extends Event {
    public static const ANALYZE:String = "analyze";
    public static const ATTACH:String = "attach";
    public static const BEGIN:String = "begin";
    public static const CANCEL:String = "cancel";
    public static const COMPACT:String = "compact";
    public static const CLOSE:String = "close";
    public static const COMMIT:String = "commit";
    public static const DEANALYZE:String = "deanalyze";
    public static const DETACH:String = "detach";
    public static const OPEN:String = "open";
    public static const REENCRYPT:String = "reencrypt";
    public static const ROLLBACK:String = "rollback";
    public static const RESULT:String = "result";
    public static const RELEASE_SAVEPOINT:String = "releaseSavepoint";
    public static const ROLLBACK_TO_SAVEPOINT:String = "rollbackToSavepoint";
    public static const SCHEMA:String = "schema";
    public static const SET_SAVEPOINT:String = "setSavepoint";

    [recipe(ctor_pass=3)]
    public function SQLEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false);

    [recipe(clone="type bubbles cancelable")] override public function clone():Event;
}

public class SQLUpdateEvent extends Event {
    public static const UPDATE:String = "update";
    public static const INSERT:String = "insert";
    public static const DELETE:String = "delete";

    private var _table:String;
    private var _rowID:Number = 0;

    [recipe(ctor_pass=3)]
    public function SQLUpdateEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   table:String = null, rowID:Number = 0);

    [recipe(clone="type bubbles cancelable table rowID")] override public function clone():Event;
    [recipe(get=_table)] public function get table():String;
    [recipe(get=_rowID)] public function get rowID():Number;
}

public class ShaderEvent extends Event {
    public static const COMPLETE:String = "complete";

    private var m_bitmapData:Object;
    private var m_byteArray:ByteArray;
    private var m_vector:Vector.<Number>;

    [recipe(ctor_pass=3)]
    public function ShaderEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                bitmapData:Object = null, byteArray:ByteArray = null, vector:Vector.<Number> = null);

    [recipe(clone="type bubbles cancelable bitmapData byteArray vector")] override public function clone():Event;
    [recipe(call="formatToString ShaderEvent type bubbles cancelable eventPhase bitmapData byteArray vector")]
    override public function toString():String;
    [recipe(get=m_bitmapData)] public function get bitmapData():Object;
    [recipe(set=m_bitmapData)] public function set bitmapData(value:Object):void;
    [recipe(get=m_byteArray)] public function get byteArray():ByteArray;
    [recipe(set=m_byteArray)] public function set byteArray(value:ByteArray):void;
    [recipe(get=m_vector)] public function get vector():Vector.<Number>;
    [recipe(set=m_vector)] public function set vector(value:Vector.<Number>):void;
}

public class SampleDataEvent extends Event {
    public static const SAMPLE_DATA:String = "sampleData";

    private var m_position:Number = 0;
    private var m_data:ByteArray;

    [recipe(ctor_pass=3)]
    public function SampleDataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    position:Number = 0, data:ByteArray = null);

    [recipe(clone="type bubbles cancelable position data")] override public function clone():Event;
    [recipe(call="formatToString SampleDataEvent type bubbles cancelable eventPhase position data")]
    override public function toString():String;
    [recipe(get=m_position)] public function get position():Number;
    [recipe(set=m_position)] public function set position(value:Number):void;
    [recipe(get=m_data)] public function get data():ByteArray;
    [recipe(set=m_data)] public function set data(value:ByteArray):void;
}

public class FocusEvent extends Event {
    public static const FOCUS_IN:String = "focusIn";
    public static const FOCUS_OUT:String = "focusOut";
    public static const KEY_FOCUS_CHANGE:String = "keyFocusChange";
    public static const MOUSE_FOCUS_CHANGE:String = "mouseFocusChange";

    private var m_relatedObject:InteractiveObject;
    private var m_shiftKey:Boolean;
    private var m_keyCode:uint;
    private var m_isRelatedObjectInaccessible:Boolean;
    private var m_direction:String;

    [recipe(ctor_pass=3)]
    public function FocusEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                               relatedObject:InteractiveObject = null, shiftKey:Boolean = false, keyCode:uint = 0,
                               direction:String = "none");

    [recipe(clone="type bubbles cancelable relatedObject shiftKey keyCode direction")]
    override public function clone():Event;
    [recipe(call="formatToString FocusEvent type bubbles cancelable eventPhase relatedObject shiftKey keyCode direction")]
    override public function toString():String;
    [recipe(get=m_relatedObject)] public function get relatedObject():InteractiveObject;
    [recipe(set=m_relatedObject)] public function set relatedObject(value:InteractiveObject):void;
    [recipe(get=m_shiftKey)] public function get shiftKey():Boolean;
    [recipe(set=m_shiftKey)] public function set shiftKey(value:Boolean):void;
    [recipe(get=m_keyCode)] public function get keyCode():uint;
    [recipe(set=m_keyCode)] public function set keyCode(value:uint):void;
    [recipe(get=m_isRelatedObjectInaccessible)] public function get isRelatedObjectInaccessible():Boolean;
    [recipe(set=m_isRelatedObjectInaccessible)] public function set isRelatedObjectInaccessible(value:Boolean):void;
    [recipe(get=m_direction)] public function get direction():String;
    [recipe(set=m_direction)] public function set direction(value:String):void;
}

public class ContextMenuEvent extends Event {
    public static const MENU_ITEM_SELECT:String = "menuItemSelect";
    public static const MENU_SELECT:String = "menuSelect";

    private var m_mouseTarget:InteractiveObject;
    private var m_contextMenuOwner:InteractiveObject;
    private var m_isMouseTargetInaccessible:Boolean;

    [recipe(ctor_pass=3)]
    public function ContextMenuEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     mouseTarget:InteractiveObject = null, contextMenuOwner:InteractiveObject = null);

    [recipe(clone="type bubbles cancelable mouseTarget contextMenuOwner")] override public function clone():Event;
    [recipe(call="formatToString ContextMenuEvent type bubbles cancelable eventPhase mouseTarget contextMenuOwner")]
    override public function toString():String;
    [recipe(get=m_mouseTarget)] public function get mouseTarget():InteractiveObject;
    [recipe(set=m_mouseTarget)] public function set mouseTarget(value:InteractiveObject):void;
    [recipe(get=m_contextMenuOwner)] public function get contextMenuOwner():InteractiveObject;
    [recipe(set=m_contextMenuOwner)] public function set contextMenuOwner(value:InteractiveObject):void;
    [recipe(get=m_isMouseTargetInaccessible)] public function get isMouseTargetInaccessible():Boolean;
    [recipe(set=m_isMouseTargetInaccessible)] public function set isMouseTargetInaccessible(value:Boolean):void;
}

public class FullScreenEvent extends ActivityEvent {
    public static const FULL_SCREEN:String = "fullScreen";

    private var m_fullScreen:Boolean;

    [recipe(ctor_pass=3)]
    public function FullScreenEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    fullScreen:Boolean = false);

    [recipe(clone="type bubbles cancelable fullScreen")] override public function clone():Event;
    [recipe(call="formatToString FullScreenEvent type bubbles cancelable eventPhase fullScreen")]
    override public function toString():String;
    [recipe(get=m_fullScreen)] public function get fullScreen():Boolean;
}

public class NativeDragEvent extends MouseEvent {
    public static const NATIVE_DRAG_ENTER:String = "nativeDragEnter";
    public static const NATIVE_DRAG_OVER:String = "nativeDragOver";
    public static const NATIVE_DRAG_DROP:String = "nativeDragDrop";
    public static const NATIVE_DRAG_EXIT:String = "nativeDragExit";
    public static const NATIVE_DRAG_START:String = "nativeDragStart";
    public static const NATIVE_DRAG_UPDATE:String = "nativeDragUpdate";
    public static const NATIVE_DRAG_COMPLETE:String = "nativeDragComplete";

    public var clipboard:Object;
    public var allowedActions:Object;
    public var dropAction:String;

    public function NativeDragEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = true,
                                    localX:Number = NaN, localY:Number = NaN, relatedObject:InteractiveObject = null,
                                    clipboard:Object = null, allowedActions:Object = null, dropAction:String = null,
                                    controlKey:Boolean = false, altKey:Boolean = false, shiftKey:Boolean = false,
                                    commandKey:Boolean = false);

    [recipe(clone="type bubbles cancelable localX localY relatedObject clipboard allowedActions dropAction controlKey altKey shiftKey commandKey")]
    override public function clone():Event;
    [recipe(call="formatToString NativeDragEvent type bubbles cancelable localX localY stageX stageY relatedObject clipboard allowedActions dropAction controlKey altKey shiftKey commandKey")]
    override public function toString():String;
}

public class ScreenMouseEvent extends MouseEvent {
    public static const CLICK:String = "click";
    public static const MOUSE_DOWN:String = "mouseDown";
    public static const MOUSE_UP:String = "mouseUp";
    public static const RIGHT_CLICK:String = "rightClick";
    public static const RIGHT_MOUSE_DOWN:String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP:String = "rightMouseUp";

    private var m_screenX:Number;
    private var m_screenY:Number;

    public function ScreenMouseEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     screenX:Number = NaN, screenY:Number = NaN, ctrlKey:Boolean = false,
                                     altKey:Boolean = false, shiftKey:Boolean = false, buttonDown:Boolean = false,
                                     commandKey:Boolean = false, controlKey:Boolean = false);

    [recipe(clone="type bubbles cancelable screenX screenY ctrlKey altKey shiftKey buttonDown commandKey controlKey")]
    override public function clone():Event;
    [recipe(call="formatToString ScreenMouseEvent type bubbles cancelable screenX screenY ctrlKey altKey shiftKey buttonDown commandKey controlKey")]
    override public function toString():String;
    [recipe(get=m_screenX)] public function get screenX():Number;
    [recipe(get=m_screenY)] public function get screenY():Number;
}

}
