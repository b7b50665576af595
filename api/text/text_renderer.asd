// sprax.text.TextRenderer and CSMSettings: the movie-wide settings of the
// glyph renderer that draws embedded-font text. TextRenderer has only
// static natives (zemplar::TextRendererClass, text_renderer_class.cpp), which
// read and write the settings the renderer keeps per movie; CSMSettings is
// a plain value, the element type of the stroke-modulation tables.

package sprax.text {

public final class CSMSettings {
    public var fontSize:Number;
    public var insideCutoff:Number;
    public var outsideCutoff:Number;

    [recipe(ctor_store)] public function CSMSettings(fontSize:Number, insideCutoff:Number, outsideCutoff:Number);
}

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
