// sprax.media.CameraRoll: saves a BitmapData into the device's photo
// library. addBitmapData starts the save and returns at once; the object
// then receives "complete", or "error" (ErrorEvent, errorID 1). The natives
// live in zemplar::CameraRollObject and zemplar::CameraRollClass
// (camera_roll_object.h), whose media manager does the saving.

package sprax.media {

import sprax.display.BitmapData;
import sprax.events.EventDispatcher;

[native(cls="CameraRollClass", instance="CameraRollObject")]
public class CameraRoll extends EventDispatcher {
    [recipe(ctor)] public function CameraRoll();

    [native] public function addBitmapData(bitmapData:BitmapData):void;
    [native] public static function get supportsAddBitmapData():Boolean;
}

}
