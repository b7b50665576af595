// sprax.events.MouseEvent: the event of pointer input. The native half
// (zemplar::MouseEventObject, zemplar::MouseEventClass) holds the local
// coordinates and converts them to stage coordinates through the target;
// the compiled half holds the constants, the constructor (whose parameter
// order the player's mouse dispatch relies on), clone, toString and the
// accessors of the slots.

package sprax.events {

import sprax.display.InteractiveObject;

[native(cls="MouseEventClass", instance="MouseEventObject")]
public class MouseEvent extends Event {
    public static const CLICK:String = "click";
    public static const DOUBLE_CLICK:String = "doubleClick";
    public static const MOUSE_DOWN:String = "mouseDown";
    public static const MOUSE_MOVE:String = "mouseMove";
    public static const MOUSE_OUT:String = "mouseOut";
    public static const MOUSE_OVER:String = "mouseOver";
    public static const MOUSE_UP:String = "mouseUp";
    public static const MOUSE_WHEEL:String = "mouseWheel";
    public static const ROLL_OUT:String = "rollOut";
    public static const ROLL_OVER:String = "rollOver";
    public static const MIDDLE_CLICK:String = "middleClick";
    public static const MIDDLE_MOUSE_DOWN:String = "middleMouseDown";
    public static const MIDDLE_MOUSE_UP:String = "middleMouseUp";
    public static const RIGHT_CLICK:String = "rightClick";
    public static const RIGHT_MOUSE_DOWN:String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP:String = "rightMouseUp";
    public static const CONTEXT_MENU:String = "contextMenu";

    private var m_relatedObject:InteractiveObject;
    private var m_ctrlKey:Boolean;
    private var m_altKey:Boolean;
    private var m_shiftKey:Boolean;
    private var m_buttonDown:Boolean;
    private var m_delta:int;
    private var m_isRelatedObjectInaccessible:Boolean;
    private var m_commandKey:Boolean;
    private var m_controlKey:Boolean;
    private var m_clickCount:int;

    public function MouseEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, localX:Number = NaN,
                               localY:Number = NaN, relatedObject:InteractiveObject = null, ctrlKey:Boolean = false,
                               altKey:Boolean = false, shiftKey:Boolean = false, buttonDown:Boolean = false,
                               delta:int = 0, commandKey:Boolean = false, controlKey:Boolean = false,
                               clickCount:int = 0);

    override public function clone():Event;
    override public function toString():String;

    [native] public function get localX():Number;
    [native] public function set localX(value:Number):void;
    [native] public function get localY():Number;
    [native] public function set localY(value:Number):void;
    public function get stageX():Number;
    public function get stageY():Number;
    [recipe(get=m_relatedObject)] public function get relatedObject():InteractiveObject;
    [recipe(set=m_relatedObject)] public function set relatedObject(value:InteractiveObject):void;
    [recipe(get=m_ctrlKey)] public function get ctrlKey():Boolean;
    [recipe(set=m_ctrlKey)] public function set ctrlKey(value:Boolean):void;
    [recipe(get=m_altKey)] public function get altKey():Boolean;
    [recipe(set=m_altKey)] public function set altKey(value:Boolean):void;
    [recipe(get=m_shiftKey)] public function get shiftKey():Boolean;
    [recipe(set=m_shiftKey)] public function set shiftKey(value:Boolean):void;
    [recipe(get=m_buttonDown)] public function get buttonDown():Boolean;
    [recipe(set=m_buttonDown)] public function set buttonDown(value:Boolean):void;
    [recipe(get=m_delta)] public function get delta():int;
    [recipe(set=m_delta)] public function set delta(value:int):void;
    [recipe(get=m_isRelatedObjectInaccessible)] public function get isRelatedObjectInaccessible():Boolean;
    [recipe(set=m_isRelatedObjectInaccessible)] public function set isRelatedObjectInaccessible(value:Boolean):void;
    [recipe(get=m_commandKey)] public function get commandKey():Boolean;
    [recipe(set=m_commandKey)] public function set commandKey(value:Boolean):void;
    [recipe(get=m_controlKey)] public function get controlKey():Boolean;
    [recipe(set=m_controlKey)] public function set controlKey(value:Boolean):void;
    [recipe(get=m_clickCount)] public function get clickCount():int;

    [native] public function updateAfterEvent():void;
    [native] private function getStageX():Number;
    [native] private function getStageY():Number;
}

}
