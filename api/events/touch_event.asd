// sprax.events.TouchEvent: the event of one touch point. The native half
// (zemplar::TouchEventObject, zemplar::TouchEventClass) holds the local
// coordinates and converts them to stage coordinates through the target;
// the compiled half holds the constants, the constructor (whose parameter
// order the player's touch dispatch relies on), clone, toString and the
// accessors of the slots.

package sprax.events {

import sprax.display.InteractiveObject;

[native(cls="TouchEventClass", instance="TouchEventObject")]
public class TouchEvent extends Event {
    public static const TOUCH_BEGIN:String = "touchBegin";
    public static const TOUCH_END:String = "touchEnd";
    public static const TOUCH_MOVE:String = "touchMove";
    public static const TOUCH_OVER:String = "touchOver";
    public static const TOUCH_OUT:String = "touchOut";
    public static const TOUCH_ROLL_OVER:String = "touchRollOver";
    public static const TOUCH_ROLL_OUT:String = "touchRollOut";
    public static const TOUCH_TAP:String = "touchTap";

    private var m_touchPointID:int;
    private var m_isPrimaryTouchPoint:Boolean;
    private var m_sizeY:Number;
    private var m_sizeX:Number;
    private var m_pressure:Number;
    private var m_relatedObject:InteractiveObject;
    private var m_isRelatedObjectInaccessible:Boolean;
    private var m_ctrlKey:Boolean;
    private var m_altKey:Boolean;
    private var m_shiftKey:Boolean;
    private var m_commandKey:Boolean;
    private var m_controlKey:Boolean;

    public function TouchEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, touchPointID:int = 0,
                               isPrimaryTouchPoint:Boolean = false, localX:Number = NaN, localY:Number = NaN,
                               sizeX:Number = NaN, sizeY:Number = NaN, pressure:Number = NaN,
                               relatedObject:InteractiveObject = null, ctrlKey:Boolean = false,
                               altKey:Boolean = false, shiftKey:Boolean = false, commandKey:Boolean = false,
                               controlKey:Boolean = false);

    override public function clone():Event;
    override public function toString():String;

    [recipe(get=m_touchPointID)] public function get touchPointID():int;
    [recipe(set=m_touchPointID)] public function set touchPointID(value:int):void;
    [recipe(get=m_isPrimaryTouchPoint)] public function get isPrimaryTouchPoint():Boolean;
    [recipe(set=m_isPrimaryTouchPoint)] public function set isPrimaryTouchPoint(value:Boolean):void;
    [native] public function get localX():Number;
    [native] public function set localX(value:Number):void;
    [native] public function get localY():Number;
    [native] public function set localY(value:Number):void;
    [recipe(get=m_sizeX)] public function get sizeX():Number;
    [recipe(set=m_sizeX)] public function set sizeX(value:Number):void;
    [recipe(get=m_sizeY)] public function get sizeY():Number;
    [recipe(set=m_sizeY)] public function set sizeY(value:Number):void;
    [recipe(get=m_pressure)] public function get pressure():Number;
    [recipe(set=m_pressure)] public function set pressure(value:Number):void;
    [recipe(get=m_relatedObject)] public function get relatedObject():InteractiveObject;
    [recipe(set=m_relatedObject)] public function set relatedObject(value:InteractiveObject):void;
    [recipe(get=m_isRelatedObjectInaccessible)] public function get isRelatedObjectInaccessible():Boolean;
    [recipe(set=m_isRelatedObjectInaccessible)] public function set isRelatedObjectInaccessible(value:Boolean):void;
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

}
