// sprax.text.engine.FontDescription: the font of an element format (family
// list, weight, posture, where it is looked up, rendering settings), kept as
// codes in the FontDescriptionRecord of zemplar::FontDescriptionObject
// (font_description_object.cpp); a description is locked for good once an
// element format holds it. FontMetrics is the plain record that
// ElementFormat.getFontMetrics answers.

package sprax.text.engine {

import sprax.geom.Rectangle;

[native(cls="FontDescriptionClass", instance="FontDescriptionObject")]
public final class FontDescription {
    public function FontDescription(fontName:String = "_serif", fontWeight:String = "normal",
                                    fontPosture:String = "normal", fontLookup:String = "device",
                                    renderingMode:String = "cff", cffHinting:String = "horizontalStem");

    [native] public function get fontName():String;
    [native] public function set fontName(value:String):void;
    [native] public function get fontWeight():String;
    [native] public function set fontWeight(value:String):void;
    [native] public function get fontPosture():String;
    [native] public function set fontPosture(value:String):void;
    [native] public function get fontLookup():String;
    [native] public function set fontLookup(value:String):void;
    [native] public function get renderingMode():String;
    [native] public function set renderingMode(value:String):void;
    [native] public function get cffHinting():String;
    [native] public function set cffHinting(value:String):void;
    [native] public function get locked():Boolean;
    [native] public function set locked(value:Boolean):void;

    [recipe(clone="fontName fontWeight fontPosture fontLookup renderingMode cffHinting")]
    public function clone():FontDescription;

    [native] public static function isFontCompatible(fontName:String, fontWeight:String, fontPosture:String):Boolean;
    [native] public static function isDeviceFontCompatible(fontName:String, fontWeight:String,
                                                           fontPosture:String):Boolean;
}

public final class FontMetrics {
    public var emBox:Rectangle;
    public var strikethroughOffset:Number;
    public var strikethroughThickness:Number;
    public var underlineOffset:Number;
    public var underlineThickness:Number;
    public var subscriptOffset:Number;
    public var subscriptScale:Number;
    public var superscriptOffset:Number;
    public var superscriptScale:Number;

    [recipe(ctor_store)]
    public function FontMetrics(emBox:Rectangle, strikethroughOffset:Number, strikethroughThickness:Number,
                                underlineOffset:Number, underlineThickness:Number, subscriptOffset:Number,
                                subscriptScale:Number, superscriptOffset:Number, superscriptScale:Number);
}

}
