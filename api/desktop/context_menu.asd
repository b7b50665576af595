// sprax.ui.ContextMenu and ContextMenuClipboardItems: the context menu of an
// interactive object and the switches of its clipboard entries. This
// platform shows no context menus: a ContextMenu is an inert NativeMenu
// whose clipboard settings read as nothing switched on. The clipboard items
// are a plain record of five switches (all compiled, context_menu_compiled.cpp).
// The link a rich text field's menu carries reads null and ignores what is
// set, as every other setting here. The rest of ContextMenu (built-in items,
// custom items) comes with the other desktop classes.

package sprax.ui {

import sprax.display.NativeMenu;
import sprax.net.URLRequest;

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

public class ContextMenu extends NativeMenu {
    [recipe(ctor)] public function ContextMenu();

    public function get link():URLRequest;
    public function set link(value:URLRequest):void;
    public function get clipboardMenu():Boolean;
    public function set clipboardMenu(value:Boolean):void;
    public function get clipboardItems():ContextMenuClipboardItems;
    public function set clipboardItems(value:ContextMenuClipboardItems):void;
}

}
