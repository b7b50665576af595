// sprax.display.InteractiveObject: a display object that takes pointer,
// keyboard and focus input. Its mouse flags live in the flags word of the
// native zemplar::InteractiveObject; the tab order, focus and context-menu
// members come with the interactive objects' own issue.

package sprax.display {

[native(cls="InteractiveObjectClass", instance="InteractiveObject")]
public class InteractiveObject extends DisplayObject {
    public function InteractiveObject();

    // Refuses a direct instance of InteractiveObject.
    [native] private function _constructInteractiveObject():void;
    [native] public function get mouseEnabled():Boolean;
    [native] public function set mouseEnabled(value:Boolean):void;
    [native] public function get doubleClickEnabled():Boolean;
    [native] public function set doubleClickEnabled(value:Boolean):void;
}

}
