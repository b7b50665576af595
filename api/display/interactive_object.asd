// sprax.display.InteractiveObject: a display object that takes pointer,
// keyboard and focus input (natives of zemplar::InteractiveObject): its
// mouse flags, tab order, focus rectangle and accessibility implementation,
// the helpers of the default context menu, and its context menu: the
// getter and handler, the default edit menu labelled from the runtime's
// user-interface strings, whose items send their commands to the
// NativeApplication, and the clipboard items (compiled,
// interactive_object_compiled.cpp).

package sprax.display {

import sprax.accessibility.AccessibilityImplementation;
import sprax.events.Event;
import sprax.events.MouseEvent;
import sprax.ui.ContextMenuClipboardItems;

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

    public function get contextMenu():NativeMenu;
    public function set contextMenu(cm:NativeMenu):void;
    private function _defaultV9ContextMenu():NativeMenu;
    private function onContextMenuEvent(event:MouseEvent):void;
    private function get clipboardItems():ContextMenuClipboardItems;
    private function configureClipboardItems(items:ContextMenuClipboardItems):void;
    // The "select" listeners of the default edit menu's items: each sends
    // its edit command to the application.
    private function _cutSelected(event:Event):void;
    private function _copySelected(event:Event):void;
    private function _pasteSelected(event:Event):void;
    private function _deleteSelected(event:Event):void;
    private function _selectAllSelected(event:Event):void;
}

}
