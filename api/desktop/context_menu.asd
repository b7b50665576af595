// sprax.ui.ContextMenu, ContextMenuItem, ContextMenuBuiltInItems and
// ContextMenuClipboardItems: the context menu of an interactive object, its
// items and the switches of its built-in and clipboard entries. This
// platform shows no context menus: a ContextMenu is an inert NativeMenu
// whose clipboard settings read as nothing switched on, and its items read
// no caption. The natives (zemplar::ContextMenuObject, ContextMenuItemObject,
// menu_objects.cpp) keep the menu's settings and send a chosen item's
// "menuItemSelect"; the switch records are plain compiled records
// (desktop_compiled.cpp).
// The link a rich text field's menu carries reads null and ignores what is
// set, as every other setting here. The built-in items are a record of
// eight switches, all on, handed out new on every read.

package sprax.ui {

import sprax.display.NativeMenu;
import sprax.display.NativeMenuItem;
import sprax.display.Stage;
import sprax.net.URLRequest;

public final class ContextMenuBuiltInItems {
    private var _save:Boolean = true;
    private var _zoom:Boolean = true;
    private var _quality:Boolean = true;
    private var _play:Boolean = true;
    private var _loop:Boolean = true;
    private var _rewind:Boolean = true;
    private var _forwardAndBack:Boolean = true;
    private var _print:Boolean = true;

    [recipe(ctor)] public function ContextMenuBuiltInItems();

    [recipe(get=_save)] public function get save():Boolean;
    [recipe(set=_save)] public function set save(value:Boolean):void;
    [recipe(get=_zoom)] public function get zoom():Boolean;
    [recipe(set=_zoom)] public function set zoom(value:Boolean):void;
    [recipe(get=_quality)] public function get quality():Boolean;
    [recipe(set=_quality)] public function set quality(value:Boolean):void;
    [recipe(get=_play)] public function get play():Boolean;
    [recipe(set=_play)] public function set play(value:Boolean):void;
    [recipe(get=_loop)] public function get loop():Boolean;
    [recipe(set=_loop)] public function set loop(value:Boolean):void;
    [recipe(get=_rewind)] public function get rewind():Boolean;
    [recipe(set=_rewind)] public function set rewind(value:Boolean):void;
    [recipe(get=_forwardAndBack)] public function get forwardAndBack():Boolean;
    [recipe(set=_forwardAndBack)] public function set forwardAndBack(value:Boolean):void;
    [recipe(get=_print)] public function get print():Boolean;
    [recipe(set=_print)] public function set print(value:Boolean):void;
    public function clone():ContextMenuBuiltInItems;
}

public final class ContextMenuClipboardItems {
    private var _cut:Boolean;
    private var _copy:Boolean;
    private var _paste:Boolean;
    private var _clear:Boolean;
    private var _selectAll:Boolean = true;

    [recipe(ctor)] public function ContextMenuClipboardItems();

    [recipe(get=_cut)] public function get cut():Boolean;
    [recipe(set=_cut)] public function set cut(value:Boolean):void;
    [recipe(get=_copy)] public function get copy():Boolean;
    [recipe(set=_copy)] public function set copy(value:Boolean):void;
    [recipe(get=_paste)] public function get paste():Boolean;
    [recipe(set=_paste)] public function set paste(value:Boolean):void;
    [recipe(get=_clear)] public function get clear():Boolean;
    [recipe(set=_clear)] public function set clear(value:Boolean):void;
    [recipe(get=_selectAll)] public function get selectAll():Boolean;
    [recipe(set=_selectAll)] public function set selectAll(value:Boolean):void;
    public function clone():ContextMenuClipboardItems;
}

[native(cls="ContextMenuClass", instance="ContextMenuObject")]
public class ContextMenu extends NativeMenu {
    [recipe(ctor)] public function ContextMenu();

    [API(667)] public static function get isSupported():Boolean;
    [recipe(empty)] public function hideBuiltInItems():void;
    public function get builtInItems():ContextMenuBuiltInItems;
    [recipe(empty)] public function set builtInItems(value:ContextMenuBuiltInItems):void;
    public function get customItems():Array;
    [recipe(empty)] public function set customItems(value:Array):void;
    override public function get numItems():int;
    override public function get items():Array;
    override public function set items(value:Array):void;
    override public function addItemAt(item:NativeMenuItem, index:int):NativeMenuItem;
    override public function containsItem(item:NativeMenuItem):Boolean;
    override public function getItemAt(index:int):NativeMenuItem;
    override public function removeItemAt(index:int):NativeMenuItem;
    override public function getItemIndex(item:NativeMenuItem):int;
    override public function removeAllItems():void;
    override public function display(stage:Stage, stageX:Number, stageY:Number):void;
    override public function clone():NativeMenu;

    public function get link():URLRequest;
    public function set link(value:URLRequest):void;
    public function get clipboardMenu():Boolean;
    public function set clipboardMenu(value:Boolean):void;
    public function get clipboardItems():ContextMenuClipboardItems;
    public function set clipboardItems(value:ContextMenuClipboardItems):void;
}

[native(cls="ContextMenuItemClass", instance="ContextMenuItemObject")]
public class ContextMenuItem extends NativeMenuItem {
    [recipe(ctor)] public function ContextMenuItem(caption:String, separatorBefore:Boolean = false,
                                                   visible:Boolean = true, enabled:Boolean = true);

    public function get caption():String;
    [recipe(empty)] public function set caption(value:String):void;
    public function get separatorBefore():Boolean;
    [recipe(empty)] public function set separatorBefore(value:Boolean):void;
    public function get visible():Boolean;
    [recipe(empty)] public function set visible(value:Boolean):void;
}

}
