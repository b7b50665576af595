// sprax.text.StyleSheet: CSS styles for classic text fields. The sheet keeps
// the declarations as given (_css: one plain object per lower-case style
// name) and, derived from them, one TextFormat per name (_styles) that the
// fields apply. The public methods, transform, doTransform and _copy are
// compiled (style_sheet_compiled.cpp); _styles, _update and the CSS readers
// are natives of zemplar::StyleSheetObject (style_sheet_object.h).

package sprax.text {

import sprax.events.EventDispatcher;

[native(cls="StyleSheetClass", instance="StyleSheetObject")]
public class StyleSheet extends EventDispatcher {
    private var _css:Object;

    public function StyleSheet();
    public function getStyle(styleName:String):Object;
    public function setStyle(styleName:String, styleObject:Object):void;
    public function clear():void;
    public function get styleNames():Array;
    public function transform(formatObject:Object):TextFormat;
    public function parseCSS(CSSText:String):void;
    private function doTransform(styleName:String):void;
    private function _copy(o:Object):Object;

    [native] private function get _styles():Object;
    [native] private function set _styles(value:Object):void;
    [native] private function _update():void;
    [native] private function _parseCSSInternal(CSSText:String):Object;
    [native] private function _parseCSSFontFamily(fontFamily:String):String;
    [native] private function _parseColor(color:String):uint;
}

}
