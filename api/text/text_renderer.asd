// sprax.text.TextRenderer: the movie-wide settings of the glyph renderer
// that draws embedded-font text. It has only static natives
// (zemplar::TextRendererClass, text_renderer_class.cpp), which read and write
// the settings the renderer keeps per movie; its tables hold CSMSettings
// values (text_values.asd).

package sprax.text {

[native(cls="TextRendererClass")]
public final class TextRenderer {
    [recipe(empty)] public function TextRenderer();

    [native] public static function get antiAliasType():String;
    [native] public static function set antiAliasType(value:String):void;
    [native] public static function get maxLevel():int;
    [native] public static function set maxLevel(value:int):void;
    [native] public static function get displayMode():String;
    [native] public static function set displayMode(value:String):void;
    [native] public static function setAdvancedAntiAliasingTable(fontName:String, fontStyle:String, colorType:String,
                                                                 advancedAntiAliasingTable:Array):void;
}

}
