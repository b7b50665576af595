// The constant classes of sprax.display: the names and numbers scripts pass
// to the stage, drawing and window APIs, which compare them with the same
// literals. Each is a final class of static constants whose generated class
// initialiser stores them in the order given here (their slot order).

package sprax.display {

public final class StageAlign {
    public static const TOP:String = "T";
    public static const LEFT:String = "L";
    public static const BOTTOM:String = "B";
    public static const RIGHT:String = "R";
    public static const TOP_LEFT:String = "TL";
    public static const TOP_RIGHT:String = "TR";
    public static const BOTTOM_LEFT:String = "BL";
    public static const BOTTOM_RIGHT:String = "BR";
}

public final class StageAspectRatio {
    public static const PORTRAIT:String = "portrait";
    public static const LANDSCAPE:String = "landscape";
}

public final class StageOrientation {
    public static const DEFAULT:String = "default";
    public static const ROTATED_RIGHT:String = "rotatedRight";
    public static const ROTATED_LEFT:String = "rotatedLeft";
    public static const UPSIDE_DOWN:String = "upsideDown";
    public static const UNKNOWN:String = "unknown";
}

public final class StageQuality {
    public static const LOW:String = "low";
    public static const MEDIUM:String = "medium";
    public static const HIGH:String = "high";
    public static const BEST:String = "best";
}

public final class StageScaleMode {
    public static const SHOW_ALL:String = "showAll";
    public static const EXACT_FIT:String = "exactFit";
    public static const NO_BORDER:String = "noBorder";
    public static const NO_SCALE:String = "noScale";
}

public final class StageDisplayState {
    public static const FULL_SCREEN:String = "fullScreen";
    public static const FULL_SCREEN_INTERACTIVE:String = "fullScreenInteractive";
    public static const NORMAL:String = "normal";
}

public final class SpreadMethod {
    public static const PAD:String = "pad";
    public static const REFLECT:String = "reflect";
    public static const REPEAT:String = "repeat";
}

public final class InterpolationMethod {
    public static const RGB:String = "rgb";
    public static const LINEAR_RGB:String = "linearRGB";
}

public final class LineScaleMode {
    public static const NORMAL:String = "normal";
    public static const VERTICAL:String = "vertical";
    public static const HORIZONTAL:String = "horizontal";
    public static const NONE:String = "none";
}

public final class CapsStyle {
    public static const ROUND:String = "round";
    public static const NONE:String = "none";
    public static const SQUARE:String = "square";
}

public final class JointStyle {
    public static const ROUND:String = "round";
    public static const BEVEL:String = "bevel";
    public static const MITER:String = "miter";
}

public final class PixelSnapping {
    public static const NEVER:String = "never";
    public static const ALWAYS:String = "always";
    public static const AUTO:String = "auto";
}

public final class TriangleCulling {
    public static const NONE:String = "none";
    public static const POSITIVE:String = "positive";
    public static const NEGATIVE:String = "negative";
}

// Bit flags: they combine with OR into a channel mask.
public final class BitmapDataChannel {
    public static const RED:uint = 1;
    public static const GREEN:uint = 2;
    public static const BLUE:uint = 4;
    public static const ALPHA:uint = 8;
}

public final class BlendMode {
    public static const NORMAL:String = "normal";
    public static const LAYER:String = "layer";
    public static const MULTIPLY:String = "multiply";
    public static const SCREEN:String = "screen";
    public static const LIGHTEN:String = "lighten";
    public static const DARKEN:String = "darken";
    public static const ADD:String = "add";
    public static const SUBTRACT:String = "subtract";
    public static const DIFFERENCE:String = "difference";
    public static const INVERT:String = "invert";
    public static const OVERLAY:String = "overlay";
    public static const HARDLIGHT:String = "hardlight";
    public static const ALPHA:String = "alpha";
    public static const ERASE:String = "erase";
    public static const SHADER:String = "shader";
}

// NONE is the empty string, not "none".
public final class NativeWindowResize {
    public static const TOP:String = "T";
    public static const LEFT:String = "L";
    public static const BOTTOM:String = "B";
    public static const RIGHT:String = "R";
    public static const TOP_LEFT:String = "TL";
    public static const TOP_RIGHT:String = "TR";
    public static const BOTTOM_LEFT:String = "BL";
    public static const BOTTOM_RIGHT:String = "BR";
    public static const NONE:String = "";
}

public final class NativeWindowType {
    public static const NORMAL:String = "normal";
    public static const LIGHTWEIGHT:String = "lightweight";
    public static const UTILITY:String = "utility";
}

public final class NativeWindowSystemChrome {
    public static const NONE:String = "none";
    public static const STANDARD:String = "standard";
    public static const ALTERNATE:String = "alternate";
}

public final class NativeWindowDisplayState {
    public static const NORMAL:String = "normal";
    public static const MAXIMIZED:String = "maximized";
    public static const MINIMIZED:String = "minimized";
}

public final class SWFVersion {
    public static const SPRAX1:uint = 1;
    public static const SPRAX2:uint = 2;
    public static const SPRAX3:uint = 3;
    public static const SPRAX4:uint = 4;
    public static const SPRAX5:uint = 5;
    public static const SPRAX6:uint = 6;
    public static const SPRAX7:uint = 7;
    public static const SPRAX8:uint = 8;
    public static const SPRAX9:uint = 9;
    public static const SPRAX10:uint = 10;
}

public final class ActionScriptVersion {
    public static const ACTIONSCRIPT2:uint = 2;
    public static const ACTIONSCRIPT3:uint = 3;
}

}
