// sprax.display.Graphics: the drawing of a Shape or a Sprite. Each native
// (zemplar::GraphicsObject, graphics_object.cpp) checks and converts its
// arguments and appends commands to the drawing-command list of the node
// it draws into; the compiled methods (graphics_compiled.cpp) are the
// circle and ellipse shorthands and the replay of graphics data. Only the
// player makes a Graphics (the graphics getters of Shape and Sprite).

package sprax.display {

import sprax.geom.Matrix;

[native(cls="GraphicsClass", instance="GraphicsObject")]
public final class Graphics {
    [recipe(ctor)] public function Graphics();

    [native] public function clear():void;
    [native] public function beginFill(color:uint, alpha:Number = 1.0):void;
    [native] public function beginGradientFill(type:String, colors:Array, alphas:Array, ratios:Array,
                                               matrix:Matrix = null, spreadMethod:String = "pad",
                                               interpolationMethod:String = "rgb",
                                               focalPointRatio:Number = 0):void;
    [native] public function beginBitmapFill(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true,
                                             smooth:Boolean = false):void;
    [native] public function lineBitmapStyle(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true,
                                             smooth:Boolean = false):void;
    [native] public function beginShaderFill(shader:Shader, matrix:Matrix = null):void;
    [native] public function lineGradientStyle(type:String, colors:Array, alphas:Array, ratios:Array,
                                               matrix:Matrix = null, spreadMethod:String = "pad",
                                               interpolationMethod:String = "rgb",
                                               focalPointRatio:Number = 0):void;
    [native] public function lineStyle(thickness:Number = NaN, color:uint = 0, alpha:Number = 1.0,
                                       pixelHinting:Boolean = false, scaleMode:String = "normal",
                                       caps:String = null, joints:String = null, miterLimit:Number = 3):void;
    [native] public function lineShaderStyle(shader:Shader, matrix:Matrix = null):void;
    [native] public function drawRect(x:Number, y:Number, width:Number, height:Number):void;
    [native] public function drawRoundRect(x:Number, y:Number, width:Number, height:Number, ellipseWidth:Number,
                                           ellipseHeight:Number = NaN):void;
    [native] public function drawRoundRectComplex(x:Number, y:Number, width:Number, height:Number,
                                                  topLeftRadius:Number, topRightRadius:Number,
                                                  bottomLeftRadius:Number, bottomRightRadius:Number):void;
    public function drawCircle(x:Number, y:Number, radius:Number):void;
    public function drawEllipse(x:Number, y:Number, width:Number, height:Number):void;
    [native] public function moveTo(x:Number, y:Number):void;
    [native] public function lineTo(x:Number, y:Number):void;
    [native] public function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void;
    [native] public function endFill():void;
    [native] public function copyFrom(sourceGraphics:Graphics):void;
    [native] public function drawPath(commands:Vector.<int>, data:Vector.<Number>, winding:String = "evenOdd"):void;
    [native] public function drawTriangles(vertices:Vector.<Number>, indices:Vector.<int> = null,
                                           uvtData:Vector.<Number> = null, culling:String = "none"):void;
    public function drawGraphicsData(graphicsData:Vector.<IGraphicsData>):void;

    private function drawPathObject(path:IGraphicsPath):void;
    private function beginFillObject(fill:IGraphicsFill):void;
    private function beginStrokeObject(istroke:IGraphicsStroke):void;
}

}
