// sprax.text.Font: one font a script can use, an embedded font of a loaded
// movie (bound to a script class through the movie's symbol table) or a
// device font. Every member is a native of zemplar::FontObject and
// zemplar::FontClass (font_class.cpp), which read the font character.

package sprax.text {

[native(cls="FontClass", instance="FontObject")]
public class Font {
    [recipe(ctor)] public function Font();

    [native] public function get fontName():String;
    [native] public function get fontStyle():String;
    [native] public function get fontType():String;
    [native] public function hasGlyphs(str:String):Boolean;
    [native] public static function enumerateFonts(enumerateDeviceFonts:Boolean = false):Array;
    [native] public static function registerFont(font:Class):void;
}

}
