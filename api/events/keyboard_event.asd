// sprax.events.KeyboardEvent: the event of key presses and releases. The
// native half (zemplar::KeyboardEventObject, zemplar::KeyboardEventClass)
// keeps the character code and four modifier flags as fields; the compiled
// half holds the constants, the constructor (whose parameter order the
// player's keyboard dispatch relies on), clone, toString and three slots.

package sprax.events {

[native(cls="KeyboardEventClass", instance="KeyboardEventObject")]
public class KeyboardEvent extends Event {
    public static const KEY_DOWN:String = "keyDown";
    public static const KEY_UP:String = "keyUp";

    private var m_keyLocation:uint;
    private var m_keyCode:uint;
    private var m_controlKey:Boolean;

    public function KeyboardEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, charCode:uint = 0,
                                  keyCode:uint = 0, keyLocation:uint = 0, ctrlKey:Boolean = false,
                                  altKey:Boolean = false, shiftKey:Boolean = false, controlKey:Boolean = false,
                                  commandKey:Boolean = false);

    override public function clone():Event;
    override public function toString():String;

    [native] public function get charCode():uint;
    [native] public function set charCode(value:uint):void;
    [recipe(get=m_keyCode)] public function get keyCode():uint;
    [recipe(set=m_keyCode)] public function set keyCode(value:uint):void;
    [recipe(get=m_keyLocation)] public function get keyLocation():uint;
    [recipe(set=m_keyLocation)] public function set keyLocation(value:uint):void;
    [native] public function get ctrlKey():Boolean;
    [native] public function set ctrlKey(value:Boolean):void;
    [native] public function get altKey():Boolean;
    [native] public function set altKey(value:Boolean):void;
    [native] public function get shiftKey():Boolean;
    [native] public function set shiftKey(value:Boolean):void;
    [recipe(get=m_controlKey)] public function get controlKey():Boolean;
    [recipe(set=m_controlKey)] public function set controlKey(value:Boolean):void;
    [native] public function get commandKey():Boolean;
    [native] public function set commandKey(value:Boolean):void;

    [native] public function updateAfterEvent():void;
}

}
