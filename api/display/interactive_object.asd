// sprax.display.InteractiveObject: a display object that takes pointer,
// keyboard and focus input. Its flags live in the interaction word of the
// native zemplar::InteractiveObject.

package sprax.display {

[native(cls="InteractiveObjectClass", instance="InteractiveObject"), pending]
public class InteractiveObject extends DisplayObject {
    [pending] public function InteractiveObject();

    // Refuses a direct instance of InteractiveObject.
    [native] private function _constructInteractiveObject():void;
    [native] public function get mouseEnabled():Boolean;
    [native] public function set mouseEnabled(value:Boolean):void;
    [native] public function get doubleClickEnabled():Boolean;
    [native] public function set doubleClickEnabled(value:Boolean):void;
}

}
