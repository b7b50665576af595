// sprax.display.Bitmap: the display object that shows a BitmapData. The
// native half (zemplar::BitmapObject, bitmap_object.cpp) ties the script
// object, its display-list node and the record through which the renderer
// reaches the shown pixels; the compiled half is the constructor.

package sprax.display {

[native(cls="BitmapClass", instance="BitmapObject")]
public class Bitmap extends DisplayObject {
    public function Bitmap(bitmapData:BitmapData = null, pixelSnapping:String = "auto", smoothing:Boolean = false);

    [native] private function ctor(bitmapData:BitmapData, pixelSnapping:String, smoothing:Boolean):void;
    [native] public function get bitmapData():BitmapData;
    [native] public function set bitmapData(value:BitmapData):void;
    [native] public function get pixelSnapping():String;
    [native] public function set pixelSnapping(value:String):void;
    [native] public function get smoothing():Boolean;
    [native] public function set smoothing(value:Boolean):void;
}

}
