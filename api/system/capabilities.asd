// sprax.system.Capabilities with the constants of its touchscreenType and of
// the input method's conversion modes. Every capability is a native static
// getter of zemplar::CapabilitiesClass (capabilities_class.h), which reads
// the older script model's System.capabilities object, so both models see
// the same values.

package sprax.system {

[native(cls="CapabilitiesClass")]
public final class Capabilities {
    [recipe(ctor)] public function Capabilities();

    [native] public static function get isEmbeddedInVandrel():Boolean;
    [native] public static function get hasEmbeddedVideo():Boolean;
    [native] public static function get hasAudio():Boolean;
    [native] public static function get avHardwareDisable():Boolean;
    [native] public static function get hasAccessibility():Boolean;
    [native] public static function get hasAudioEncoder():Boolean;
    [native] public static function get hasMP3():Boolean;
    [native] public static function get hasPrinting():Boolean;
    [native] public static function get hasScreenBroadcast():Boolean;
    [native] public static function get hasScreenPlayback():Boolean;
    [native] public static function get hasStreamingAudio():Boolean;
    [native] public static function get hasStreamingVideo():Boolean;
    [native] public static function get hasVideoEncoder():Boolean;
    [native] public static function get isDebugger():Boolean;
    [native] public static function get localFileReadDisable():Boolean;
    [native] public static function get language():String;
    [native] public static function get languages():Array;
    [native] public static function get manufacturer():String;
    [native] public static function get os():String;
    [native] public static function get cpuArchitecture():String;
    [native] public static function get playerType():String;
    [native] public static function get serverString():String;
    [native] public static function get version():String;
    [native] public static function get screenColor():String;
    [native] public static function get pixelAspectRatio():Number;
    [native] public static function get screenDPI():Number;
    [native] public static function get screenResolutionX():Number;
    [native] public static function get screenResolutionY():Number;
    [API(667), native] public static function get touchscreenType():String;
    [native] public static function get hasIME():Boolean;
    [native] public static function get hasTLS():Boolean;
    [API(662), native] public static function get maxLevelIDC():String;
    [API(665), native] public static function get supports32BitProcesses():Boolean;
    [API(665), native] public static function get supports64BitProcesses():Boolean;
    [native] public static function get _internal():uint;
}

public final class TouchscreenType {
    public static const FINGER:String = "finger";
    public static const STYLUS:String = "stylus";
    public static const NONE:String = "none";
}

public final class IMEConversionMode {
    public static const ALPHANUMERIC_FULL:String = "ALPHANUMERIC_FULL";
    public static const ALPHANUMERIC_HALF:String = "ALPHANUMERIC_HALF";
    public static const CHINESE:String = "CHINESE";
    public static const JAPANESE_HIRAGANA:String = "JAPANESE_HIRAGANA";
    public static const JAPANESE_KATAKANA_FULL:String = "JAPANESE_KATAKANA_FULL";
    public static const JAPANESE_KATAKANA_HALF:String = "JAPANESE_KATAKANA_HALF";
    public static const KOREAN:String = "KOREAN";
    public static const UNKNOWN:String = "UNKNOWN";
}

}
