// sprax.media.Camera and Microphone: this platform has no capture, so every
// member answers as if no device were present, and neither class can be
// instantiated: their class objects' instance factories (zemplar::CameraClass
// and zemplar::MicrophoneClass, camera_microphone_classes.h) throw. The
// members are compiled (camera_microphone_classes.cpp).

package sprax.media {

import sprax.events.EventDispatcher;

[native(cls="CameraClass")]
public final class Camera extends EventDispatcher {
    [recipe(ctor)] public function Camera();

    public static function get isSupported():Boolean;
    public static function getCamera(name:String = null):Camera;
    public static function get names():Array;
    [recipe(empty)] public static function _scanHardware():void;

    public function get activityLevel():Number;
    public function get currentFPS():Number;
    public function get fps():Number;
    public function get bandwidth():int;
    public function get height():int;
    public function get index():int;
    public function get keyFrameInterval():int;
    public function get motionLevel():int;
    public function get motionTimeout():int;
    public function get quality():int;
    public function get width():int;
    public function get loopback():Boolean;
    public function get muted():Boolean;
    public function get name():String;
    [recipe(empty)] public function setCursor(value:Boolean):void;
    [recipe(empty)] public function setKeyFrameInterval(keyFrameInterval:int):void;
    [recipe(empty)] public function setLoopback(compress:Boolean = false):void;
    [recipe(empty)] public function setMode(width:int, height:int, fps:Number, favorArea:Boolean = true):void;
    [recipe(empty)] public function setMotionLevel(motionLevel:int, timeout:int = 2000):void;
    [recipe(empty)] public function setQuality(bandwidth:int, quality:int):void;
}

[native(cls="MicrophoneClass")]
public final class Microphone extends EventDispatcher {
    [recipe(ctor)] public function Microphone();

    public static function get isSupported():Boolean;
    public static function getMicrophone(index:int = -1):Microphone;
    public static function get names():Array;

    public function get activityLevel():Number;
    public function get gain():Number;
    [recipe(empty)] public function set gain(gain:Number):void;
    public function get silenceLevel():Number;
    public function get rate():int;
    [recipe(empty)] public function set rate(rate:int):void;
    public function get framesPerPacket():int;
    [recipe(empty)] public function set framesPerPacket(frames:int):void;
    public function get encodeQuality():int;
    [recipe(empty)] public function set encodeQuality(quality:int):void;
    public function get noiseSuppressionLevel():int;
    [recipe(empty)] public function set noiseSuppressionLevel(level:int):void;
    public function get index():int;
    public function get silenceTimeout():int;
    public function get enableVAD():Boolean;
    [recipe(empty)] public function set enableVAD(enable:Boolean):void;
    public function get muted():Boolean;
    public function get useEchoSuppression():Boolean;
    public function get codec():String;
    [recipe(empty)] public function set codec(codec:String):void;
    public function get name():String;
    public function get soundTransform():SoundTransform;
    [recipe(empty)] public function set soundTransform(sndTransform:SoundTransform):void;
    [recipe(empty)] public function setSilenceLevel(silenceLevel:Number, timeout:int = -1):void;
    [recipe(empty)] public function setUseEchoSuppression(useEchoSuppression:Boolean):void;
    [recipe(empty)] public function setLoopBack(state:Boolean = true):void;
}

}
