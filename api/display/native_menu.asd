// sprax.display.NativeMenu and NativeMenuItem: desktop menus. Their native
// halves (zemplar::MenuObject, zemplar::MenuItemObject) bind each script
// object to a core menu or item and carry selections and broadcasts to the
// listeners; this platform's core menus hold no items, so every member
// answers a fixed value (compiled, native_menu_compiled.cpp).

package sprax.display {

import sprax.events.EventDispatcher;
import sprax.events.MouseEvent;

[native(cls="MenuClass", instance="MenuObject")]
public class NativeMenu extends EventDispatcher {
    [recipe(ctor)] public function NativeMenu();

    public static function get isSupported():Boolean;
    public function get parent():NativeMenu;
    public function get numItems():int;
    public function get items():Array;
    public function set items(value:Array):void;
    public function addItem(item:NativeMenuItem):NativeMenuItem;
    public function addItemAt(item:NativeMenuItem, index:int):NativeMenuItem;
    public function getItemAt(index:int):NativeMenuItem;
    public function getItemByName(name:String):NativeMenuItem;
    public function removeItem(item:NativeMenuItem):NativeMenuItem;
    public function removeItemAt(index:int):NativeMenuItem;
    public function addSubmenu(submenu:NativeMenu, label:String):NativeMenuItem;
    public function addSubmenuAt(submenu:NativeMenu, index:int, label:String):NativeMenuItem;
    public function containsItem(item:NativeMenuItem):Boolean;
    public function getItemIndex(item:NativeMenuItem):int;
    public function removeAllItems():void;
    public function setItemIndex(item:NativeMenuItem, index:int):void;
    public function display(stage:Stage, stageX:Number, stageY:Number):void;
    public function dispatchContextMenuSelect(event:MouseEvent):*;
    public function clone():NativeMenu;
}

[native(cls="MenuItemClass", instance="MenuItemObject")]
public class NativeMenuItem extends EventDispatcher {
    [recipe(ctor)] public function NativeMenuItem(label:String = "", isSeparator:Boolean = false);

    public function get menu():NativeMenu;
    public function get submenu():NativeMenu;
    public function set submenu(value:NativeMenu):void;
    public function get data():Object;
    public function set data(value:Object):void;
    public function get name():String;
    public function set name(value:String):void;
    public function get label():String;
    public function set label(value:String):void;
    public function get keyEquivalent():String;
    public function set keyEquivalent(value:String):void;
    public function get keyEquivalentModifiers():Array;
    public function set keyEquivalentModifiers(value:Array):void;
    public function get isSeparator():Boolean;
    public function get checked():Boolean;
    public function set checked(value:Boolean):void;
    public function get enabled():Boolean;
    public function set enabled(value:Boolean):void;
    public function get mnemonicIndex():int;
    public function set mnemonicIndex(value:int):void;
    public function clone():NativeMenuItem;
}

}
