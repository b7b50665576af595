// The constant classes of sprax.text: the strings scripts pass to text
// fields, text formats and the text renderer. The natives compare their
// arguments with the player's interned constant strings, so a script may
// pass a constant or an equal literal. Each is a final class of static
// constants whose generated class initialiser stores them in the order
// given here.

package sprax.text {

public final class AntiAliasType {
    public static const NORMAL:String = "normal";
    public static const ADVANCED:String = "advanced";
}

public final class FontStyle {
    public static const REGULAR:String = "regular";
    public static const BOLD:String = "bold";
    public static const ITALIC:String = "italic";
    public static const BOLD_ITALIC:String = "boldItalic";
}

public final class FontType {
    public static const EMBEDDED:String = "embedded";
    public static const EMBEDDED_CFF:String = "embeddedCFF";
    public static const DEVICE:String = "device";
}

public final class GridFitType {
    public static const NONE:String = "none";
    public static const PIXEL:String = "pixel";
    public static const SUBPIXEL:String = "subpixel";
}

public final class TextColorType {
    public static const DARK_COLOR:String = "dark";
    public static const LIGHT_COLOR:String = "light";
}

public final class TextDisplayMode {
    public static const LCD:String = "lcd";
    public static const CRT:String = "crt";
    public static const DEFAULT:String = "default";
}

public final class TextFieldAutoSize {
    public static const NONE:String = "none";
    public static const LEFT:String = "left";
    public static const CENTER:String = "center";
    public static const RIGHT:String = "right";
}

public final class TextFieldType {
    public static const INPUT:String = "input";
    public static const DYNAMIC:String = "dynamic";
}

public final class TextFormatAlign {
    public static const LEFT:String = "left";
    public static const CENTER:String = "center";
    public static const RIGHT:String = "right";
    public static const JUSTIFY:String = "justify";
}

public final class TextFormatDisplay {
    public static const INLINE:String = "inline";
    public static const BLOCK:String = "block";
}

}
