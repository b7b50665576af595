// The package sprax.filters. Each filter class has a native object owning
// one engine filter (render/filters), whose fields the native accessors read
// and write (filter_objects.cpp); the constructors, clone and the shader
// filter's extensions are compiled (filter_compiled.cpp). BitmapFilter
// itself cannot be constructed.

package sprax.filters {

import sprax.display.BitmapData;
import sprax.display.Shader;
import sprax.geom.Point;
import sprax.geom.Rectangle;

[native(cls="BitmapFilterClass", instance="BitmapFilterObject")]
public class BitmapFilter {
    public function BitmapFilter();
    public function clone():BitmapFilter;
}

[native(cls="BevelFilterClass", instance="BevelFilterObject")]
public final class BevelFilter extends BitmapFilter {
    public function BevelFilter(distance:Number = 4.0, angle:Number = 45, highlightColor:uint = 0xFFFFFF,
                                highlightAlpha:Number = 1.0, shadowColor:uint = 0, shadowAlpha:Number = 1.0,
                                blurX:Number = 4.0, blurY:Number = 4.0, strength:Number = 1, quality:int = 1,
                                type:String = "inner", knockout:Boolean = false);
    override public function clone():BitmapFilter;

    [native] public function get distance():Number;
    [native] public function set distance(value:Number):void;
    [native] public function get angle():Number;
    [native] public function set angle(value:Number):void;
    [native] public function get highlightColor():uint;
    [native] public function set highlightColor(value:uint):void;
    [native] public function get highlightAlpha():Number;
    [native] public function set highlightAlpha(value:Number):void;
    [native] public function get shadowColor():uint;
    [native] public function set shadowColor(value:uint):void;
    [native] public function get shadowAlpha():Number;
    [native] public function set shadowAlpha(value:Number):void;
    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
    [native] public function get strength():Number;
    [native] public function set strength(value:Number):void;
    [native] public function get knockout():Boolean;
    [native] public function set knockout(value:Boolean):void;
    [native] public function get type():String;
    [native] public function set type(value:String):void;
}

[native(cls="BlurFilterClass", instance="BlurFilterObject")]
public final class BlurFilter extends BitmapFilter {
    public function BlurFilter(blurX:Number = 4.0, blurY:Number = 4.0, quality:int = 1);
    override public function clone():BitmapFilter;

    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
}

[native(cls="ColorMatrixFilterClass", instance="ColorMatrixFilterObject")]
public final class ColorMatrixFilter extends BitmapFilter {
    public function ColorMatrixFilter(matrix:Array = null);
    override public function clone():BitmapFilter;

    [native] public function get matrix():Array;
    [native] public function set matrix(value:Array):void;
}

[native(cls="ConvolutionFilterClass", instance="ConvolutionFilterObject")]
public class ConvolutionFilter extends BitmapFilter {
    public function ConvolutionFilter(matrixX:Number = 0, matrixY:Number = 0, matrix:Array = null,
                                      divisor:Number = 1.0, bias:Number = 0.0, preserveAlpha:Boolean = true,
                                      clamp:Boolean = true, color:uint = 0, alpha:Number = 0.0);
    override public function clone():BitmapFilter;

    [native] public function get matrixX():Number;
    [native] public function set matrixX(value:Number):void;
    [native] public function get matrixY():Number;
    [native] public function set matrixY(value:Number):void;
    [native] public function get matrix():Array;
    [native] public function set matrix(value:Array):void;
    [native] public function get divisor():Number;
    [native] public function set divisor(value:Number):void;
    [native] public function get bias():Number;
    [native] public function set bias(value:Number):void;
    [native] public function get preserveAlpha():Boolean;
    [native] public function set preserveAlpha(value:Boolean):void;
    [native] public function get clamp():Boolean;
    [native] public function set clamp(value:Boolean):void;
    [native] public function get color():uint;
    [native] public function set color(value:uint):void;
    [native] public function get alpha():Number;
    [native] public function set alpha(value:Number):void;
}

[native(cls="DisplacementMapFilterClass", instance="DisplacementMapFilterObject")]
public final class DisplacementMapFilter extends BitmapFilter {
    public function DisplacementMapFilter(mapBitmap:BitmapData = null, mapPoint:Point = null, componentX:uint = 0,
                                          componentY:uint = 0, scaleX:Number = 0.0, scaleY:Number = 0.0,
                                          mode:String = "wrap", color:uint = 0, alpha:Number = 0.0);
    override public function clone():BitmapFilter;

    [native] public function get mapBitmap():BitmapData;
    [native] public function set mapBitmap(value:BitmapData):void;
    [native] public function get mapPoint():Point;
    [native] public function set mapPoint(value:Point):void;
    [native] public function get componentX():uint;
    [native] public function set componentX(value:uint):void;
    [native] public function get componentY():uint;
    [native] public function set componentY(value:uint):void;
    [native] public function get scaleX():Number;
    [native] public function set scaleX(value:Number):void;
    [native] public function get scaleY():Number;
    [native] public function set scaleY(value:Number):void;
    [native] public function get mode():String;
    [native] public function set mode(value:String):void;
    [native] public function get color():uint;
    [native] public function set color(value:uint):void;
    [native] public function get alpha():Number;
    [native] public function set alpha(value:Number):void;
}

[native(cls="DropShadowFilterClass", instance="DropShadowFilterObject")]
public final class DropShadowFilter extends BitmapFilter {
    public function DropShadowFilter(distance:Number = 4.0, angle:Number = 45, color:uint = 0, alpha:Number = 1.0,
                                     blurX:Number = 4.0, blurY:Number = 4.0, strength:Number = 1.0, quality:int = 1,
                                     inner:Boolean = false, knockout:Boolean = false, hideObject:Boolean = false);
    override public function clone():BitmapFilter;

    [native] public function get distance():Number;
    [native] public function set distance(value:Number):void;
    [native] public function get angle():Number;
    [native] public function set angle(value:Number):void;
    [native] public function get color():uint;
    [native] public function set color(value:uint):void;
    [native] public function get alpha():Number;
    [native] public function set alpha(value:Number):void;
    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
    [native] public function get strength():Number;
    [native] public function set strength(value:Number):void;
    [native] public function get inner():Boolean;
    [native] public function set inner(value:Boolean):void;
    [native] public function get knockout():Boolean;
    [native] public function set knockout(value:Boolean):void;
    [native] public function get hideObject():Boolean;
    [native] public function set hideObject(value:Boolean):void;
}

[native(cls="GlowFilterClass", instance="GlowFilterObject")]
public final class GlowFilter extends BitmapFilter {
    public function GlowFilter(color:uint = 0xFF0000, alpha:Number = 1.0, blurX:Number = 6.0, blurY:Number = 6.0,
                               strength:Number = 2, quality:int = 1, inner:Boolean = false,
                               knockout:Boolean = false);
    override public function clone():BitmapFilter;

    [native] public function get color():uint;
    [native] public function set color(value:uint):void;
    [native] public function get alpha():Number;
    [native] public function set alpha(value:Number):void;
    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
    [native] public function get strength():Number;
    [native] public function set strength(value:Number):void;
    [native] public function get inner():Boolean;
    [native] public function set inner(value:Boolean):void;
    [native] public function get knockout():Boolean;
    [native] public function set knockout(value:Boolean):void;
}

[native(cls="GradientBevelFilterClass", instance="GradientGlowAndBevelFilterObject")]
public final class GradientBevelFilter extends BitmapFilter {
    public function GradientBevelFilter(distance:Number = 4.0, angle:Number = 45, colors:Array = null,
                                        alphas:Array = null, ratios:Array = null, blurX:Number = 4.0,
                                        blurY:Number = 4.0, strength:Number = 1, quality:int = 1,
                                        type:String = "inner", knockout:Boolean = false);
    override public function clone():BitmapFilter;

    [native] public function get distance():Number;
    [native] public function set distance(value:Number):void;
    [native] public function get angle():Number;
    [native] public function set angle(value:Number):void;
    [native] public function get colors():Array;
    [native] public function set colors(value:Array):void;
    [native] public function get alphas():Array;
    [native] public function set alphas(value:Array):void;
    [native] public function get ratios():Array;
    [native] public function set ratios(value:Array):void;
    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
    [native] public function get strength():Number;
    [native] public function set strength(value:Number):void;
    [native] public function get knockout():Boolean;
    [native] public function set knockout(value:Boolean):void;
    [native] public function get type():String;
    [native] public function set type(value:String):void;
}

[native(cls="GradientGlowFilterClass", instance="GradientGlowAndBevelFilterObject")]
public final class GradientGlowFilter extends BitmapFilter {
    public function GradientGlowFilter(distance:Number = 4.0, angle:Number = 45, colors:Array = null,
                                       alphas:Array = null, ratios:Array = null, blurX:Number = 4.0,
                                       blurY:Number = 4.0, strength:Number = 1, quality:int = 1,
                                       type:String = "inner", knockout:Boolean = false);
    override public function clone():BitmapFilter;

    [native] public function get distance():Number;
    [native] public function set distance(value:Number):void;
    [native] public function get angle():Number;
    [native] public function set angle(value:Number):void;
    [native] public function get colors():Array;
    [native] public function set colors(value:Array):void;
    [native] public function get alphas():Array;
    [native] public function set alphas(value:Array):void;
    [native] public function get ratios():Array;
    [native] public function set ratios(value:Array):void;
    [native] public function get blurX():Number;
    [native] public function set blurX(value:Number):void;
    [native] public function get blurY():Number;
    [native] public function set blurY(value:Number):void;
    [native] public function get quality():int;
    [native] public function set quality(value:int):void;
    [native] public function get strength():Number;
    [native] public function set strength(value:Number):void;
    [native] public function get knockout():Boolean;
    [native] public function set knockout(value:Boolean):void;
    [native] public function get type():String;
    [native] public function set type(value:String):void;
}

[native(cls="ShaderFilterClass", instance="ShaderFilterObject")]
public class ShaderFilter extends BitmapFilter {
    public function ShaderFilter(shader:Shader = null);

    [native] public function get shader():Shader;
    [native] public function set shader(value:Shader):void;
    [native] private function get _extendBy():Rectangle;
    [native] private function set _extendBy(value:Rectangle):void;
    public function get leftExtension():int;
    public function set leftExtension(value:int):void;
    public function get topExtension():int;
    public function set topExtension(value:int):void;
    public function get rightExtension():int;
    public function set rightExtension(value:int):void;
    public function get bottomExtension():int;
    public function set bottomExtension(value:int):void;
}

public final class BitmapFilterType {
    public static const INNER:String = "inner";
    public static const OUTER:String = "outer";
    public static const FULL:String = "full";
}

public final class BitmapFilterQuality {
    public static const LOW:int = 1;
    public static const MEDIUM:int = 2;
    public static const HIGH:int = 3;
}

public final class DisplacementMapFilterMode {
    public static const WRAP:String = "wrap";
    public static const CLAMP:String = "clamp";
    public static const IGNORE:String = "ignore";
    public static const COLOR:String = "color";
}

}
