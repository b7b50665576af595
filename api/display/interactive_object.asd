// sprax.display.InteractiveObject: a display object that takes pointer,
// keyboard and focus input (natives of zemplar::InteractiveObject): its
// mouse flags, tab order, focus rectangle and accessibility implementation,
// the helpers of the default context menu, and its context menu. The
// context-menu getter and handler and the default edit menu join with
// ContextMenu, NativeApplication and the runtime's resource bundle; the
// clipboard items with ContextMenuClipboardItems.

package sprax.display {

import sprax.accessibility.AccessibilityImplementation;
import sprax.events.MouseEvent;

[native(cls="InteractiveObjectClass", instance="InteractiveObject")]
public class InteractiveObject extends DisplayObject {
    private var m_contextMenu:NativeMenu;
    private var _cutItem:NativeMenuItem;
    private var _copyItem:NativeMenuItem;
    private var _deleteItem:NativeMenuItem;
    private var _pasteItem:NativeMenuItem;
    private var _selectAllItem:NativeMenuItem;

    public function InteractiveObject();

    // Refuses a direct instance of InteractiveObject.
    [native] private function _constructInteractiveObject():void;
    [native] public function get mouseEnabled():Boolean;
    [native] public function set mouseEnabled(value:Boolean):void;
    [native] public function get doubleClickEnabled():Boolean;
    [native] public function set doubleClickEnabled(value:Boolean):void;
    [native] public function get accessibilityImplementation():AccessibilityImplementation;
    [native] public function set accessibilityImplementation(value:AccessibilityImplementation):void;
    [native] public function get tabEnabled():Boolean;
    [native] public function set tabEnabled(value:Boolean):void;
    [native] public function get tabIndex():int;
    [native] public function set tabIndex(index:int):void;
    [native] public function get focusRect():Object;
    [native] public function set focusRect(focusRect:Object):void;

    [native] private function _setContextMenuOwner():void;
    [native] private function _getEditString(key:String):String;
    [native] private function _isRichTextEditor():Boolean;
    [native] private function _getTextLinkAtMouse(event:MouseEvent):String;
    [native] private function _textCanCut():Boolean;
    [native] private function _textCanCopy():Boolean;
    [native] private function _textCanPaste():Boolean;
    [native] private function _textCanClear():Boolean;

    [pending] public function get contextMenu():NativeMenu;
    public function set contextMenu(cm:NativeMenu):void;
    [pending] private function _defaultV9ContextMenu():NativeMenu;
    [pending] private function onContextMenuEvent(event:MouseEvent):void;
}

}
