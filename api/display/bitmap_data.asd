// sprax.display.BitmapData: the script's pixel buffer. The native half
// (zemplar::BitmapDataObject, bitmap_data_object.cpp) tests and converts the
// arguments of every pixel operation and runs it on the object's
// BitmapDataSurface; the compiled half (bitmap_data_compiled.cpp) is the
// constructor, rect and the vector transfers, which clip their rectangle
// before calling the natives. The filter members run the filter object's
// engine filter (render/filters).

package sprax.display {

import sprax.filters.BitmapFilter;
import sprax.geom.ColorTransform;
import sprax.geom.Matrix;
import sprax.geom.Point;
import sprax.geom.Rectangle;
import sprax.utils.ByteArray;

[native(cls="BitmapDataClass", instance="BitmapDataObject")]
public class BitmapData implements IBitmapDrawable {
    public function BitmapData(width:int, height:int, transparent:Boolean = true, fillColor:uint = 0xFFFFFFFF);

    [native] private function ctor(width:int, height:int, transparent:Boolean, fillColor:uint):void;
    [native] public function clone():BitmapData;
    [native] public function dispose():void;
    [native] public function get width():int;
    [native] public function get height():int;
    [native] public function get transparent():Boolean;
    public function get rect():Rectangle;
    [native] public function lock():void;
    [native] public function unlock(changeRect:Rectangle = null):void;

    [native] public function getPixel(x:int, y:int):uint;
    [native] public function getPixel32(x:int, y:int):uint;
    [native] public function setPixel(x:int, y:int, color:uint):void;
    [native] public function setPixel32(x:int, y:int, color:uint):void;
    [native] public function fillRect(rect:Rectangle, color:uint):void;
    [native] public function floodFill(x:int, y:int, color:uint):void;
    [native] public function colorTransform(rect:Rectangle, colorTransform:ColorTransform):void;
    [native] public function getColorBoundsRect(mask:uint, color:uint, findColor:Boolean = true):Rectangle;
    [native] public function histogram(hRect:Rectangle = null):Vector.<Vector.<Number>>;

    [native] public function getPixels(rect:Rectangle):ByteArray;
    [native] public function setPixels(rect:Rectangle, inputByteArray:ByteArray):void;
    public function getVector(rect:Rectangle):Vector.<uint>;
    public function setVector(rect:Rectangle, inputVector:Vector.<uint>):void;
    [native] private function _getVector(vector:Vector.<uint>, x:int, y:int, width:int, height:int):void;
    [native] private function _setVector(vector:Vector.<uint>, x:int, y:int, width:int, height:int):void;
    [native] public function scroll(x:int, y:int):void;

    [native] public function copyPixels(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                        alphaBitmapData:BitmapData = null, alphaPoint:Point = null,
                                        mergeAlpha:Boolean = false):void;
    [native] public function copyChannel(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                         sourceChannel:uint, destChannel:uint):void;
    [native] public function merge(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                   redMultiplier:uint, greenMultiplier:uint, blueMultiplier:uint,
                                   alphaMultiplier:uint):void;
    [native] public function paletteMap(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                        redArray:Array = null, greenArray:Array = null, blueArray:Array = null,
                                        alphaArray:Array = null):void;
    [native] public function pixelDissolve(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                           randomSeed:int = 0, numPixels:int = 0, fillColor:uint = 0):int;
    [native] public function threshold(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                       operation:String, threshold:uint, color:uint = 0, mask:uint = 0xFFFFFFFF,
                                       copySource:Boolean = false):uint;
    [native] public function applyFilter(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                         filter:BitmapFilter):void;
    [native] public function generateFilterRect(sourceRect:Rectangle, filter:BitmapFilter):Rectangle;

    [native] public function noise(randomSeed:int, low:uint = 0, high:uint = 255, channelOptions:uint = 7,
                                   grayScale:Boolean = false):void;
    [native] public function perlinNoise(baseX:Number, baseY:Number, numOctaves:uint, randomSeed:int, stitch:Boolean,
                                         fractalNoise:Boolean, channelOptions:uint = 7, grayScale:Boolean = false,
                                         offsets:Array = null):void;
    [native] public function draw(source:IBitmapDrawable, matrix:Matrix = null, colorTransform:ColorTransform = null,
                                  blendMode:String = null, clipRect:Rectangle = null, smoothing:Boolean = false):void;
    [native] public function compare(otherBitmapData:BitmapData):Object;
    [native] public function hitTest(firstPoint:Point, firstAlphaThreshold:uint, secondObject:Object,
                                     secondBitmapDataPoint:Point = null, secondAlphaThreshold:uint = 1):Boolean;
}

}
