// A test block built like the player's class library: natives with the
// signatures and defaults of player methods whose thunks the binding must get
// right (Graphics.lineStyle, TextField.getTextFormat, SharedObject.getRemote,
// BitmapData.threshold, NetConnection.connect, a setter, trace), as statics
// of one native class object that records what each handler receives.

package probe {

[native(cls="ProbeClass")]
public class Probe {
    [native] public static function lineStyle(thickness:Number = undefined, color:uint = 0, alpha:Number = 1,
                                              pixelHinting:Boolean = false, scaleMode:String = "normal",
                                              caps:String = null, joints:String = null, miterLimit:Number = 3):void;
    [native] public static function getTextFormat(beginIndex:int = -1, endIndex:int = -1):Object;
    [native] public static function getRemote(name:String, remotePath:String = null, persistence:Object = false,
                                              secure:Boolean = false):Object;
    [native] public static function threshold(mask:uint = 4294967295, copySource:Boolean = false):void;
    [native] public static function connect(command:String, ...rest):void;
    [native] public static function fill(target:Array = null):void;
    [native] public static function set volume(value:Number):void;
}

[native(fn="zemplar::probeTrace")] public function trace(...rest):void;

}
