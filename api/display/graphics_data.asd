// The graphics data of sprax.display: fills, strokes, paths and triangle
// lists as objects a script keeps and replays with Graphics.drawGraphicsData.
// All compiled (graphics_data_compiled.cpp); every drawing effect goes
// through the natives of Graphics. The underscored variables hold the value
// of the property of the same name, whose setter checks it. The constant
// classes name the path commands, windings and gradient types. The bitmap
// fill joins with BitmapData.

package sprax.display {

import sprax.geom.Matrix;

public interface IGraphicsData {
}

public interface IGraphicsFill {
}

public interface IGraphicsPath {
}

public interface IGraphicsStroke {
}

public interface IDrawCommand {
}

public final class GraphicsPathCommand {
    public static const NO_OP:int = 0;
    public static const MOVE_TO:int = 1;
    public static const LINE_TO:int = 2;
    public static const CURVE_TO:int = 3;
    public static const WIDE_MOVE_TO:int = 4;
    public static const WIDE_LINE_TO:int = 5;
}

public final class GraphicsPathWinding {
    public static const EVEN_ODD:String = "evenOdd";
    public static const NON_ZERO:String = "nonZero";
}

public final class GradientType {
    public static const LINEAR:String = "linear";
    public static const RADIAL:String = "radial";
}

public final class GraphicsSolidFill implements IGraphicsFill, IGraphicsData {
    public var color:uint = 0;
    public var alpha:Number = 1.0;

    [recipe(ctor_store)] public function GraphicsSolidFill(color:uint = 0, alpha:Number = 1.0);
}

public final class GraphicsGradientFill implements IGraphicsFill, IGraphicsData {
    private var _type:String;
    public var colors:Array;
    public var alphas:Array;
    public var ratios:Array;
    public var matrix:Matrix;
    private var _spreadMethod:String;
    private var _interpolationMethod:String;
    public var focalPointRatio:Number;

    public function GraphicsGradientFill(type:String = "linear", colors:Array = null, alphas:Array = null,
                                         ratios:Array = null, matrix:* = null, spreadMethod:* = "pad",
                                         interpolationMethod:String = "rgb", focalPointRatio:Number = 0);

    public function get type():String;
    public function set type(value:String):void;
    public function get spreadMethod():String;
    public function set spreadMethod(value:String):void;
    public function get interpolationMethod():String;
    public function set interpolationMethod(value:String):void;
}

public final class GraphicsShaderFill implements IGraphicsFill, IGraphicsData {
    public var shader:Shader;
    public var matrix:Matrix;

    [recipe(ctor_store)] public function GraphicsShaderFill(shader:Shader = null, matrix:Matrix = null);
}

public final class GraphicsEndFill implements IGraphicsFill, IGraphicsData {
    [recipe(ctor)] public function GraphicsEndFill();
}

public final class GraphicsPath implements IGraphicsPath, IGraphicsData {
    public var commands:Vector.<int>;
    public var data:Vector.<Number>;
    private var _winding:String;

    public function GraphicsPath(commands:Vector.<int> = null, data:Vector.<Number> = null,
                                 winding:String = "evenOdd");

    public function get winding():String;
    public function set winding(value:String):void;
    public function moveTo(x:Number, y:Number):void;
    public function lineTo(x:Number, y:Number):void;
    public function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void;
    public function wideMoveTo(x:Number, y:Number):void;
    public function wideLineTo(x:Number, y:Number):void;
}

public final class GraphicsTrianglePath implements IGraphicsPath, IGraphicsData {
    public var vertices:Vector.<Number>;
    public var indices:Vector.<int>;
    public var uvtData:Vector.<Number>;
    private var _culling:String;

    public function GraphicsTrianglePath(vertices:Vector.<Number> = null, indices:Vector.<int> = null,
                                         uvtData:Vector.<Number> = null, culling:String = "none");

    public function get culling():String;
    public function set culling(value:String):void;
}

public final class GraphicsStroke implements IGraphicsStroke, IGraphicsData {
    public var thickness:Number;
    public var pixelHinting:Boolean;
    private var _scaleMode:String;
    private var _caps:String;
    private var _joints:String;
    public var miterLimit:Number;
    public var fill:IGraphicsFill;

    public function GraphicsStroke(thickness:Number = NaN, pixelHinting:Boolean = false,
                                   scaleMode:String = "normal", caps:String = "none", joints:String = "round",
                                   miterLimit:Number = 3.0, fill:IGraphicsFill = null);

    public function get scaleMode():String;
    public function set scaleMode(value:String):void;
    public function get caps():String;
    public function set caps(value:String):void;
    public function get joints():String;
    public function set joints(value:String):void;
}

}
