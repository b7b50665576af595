// sprax.media's sound classes: Sound and SoundChannel over the mixer's
// channels (zemplar::SoundObject and zemplar::SoundChannelObject,
// sound_object.h), SoundMixer's statics over the player's mixer
// (sound_mixer_class.h), and the value classes SoundLoaderContext, ID3Info
// and SoundCodec. The compiled halves of Sound (constructor, load and the
// loader context) are in sound_compiled.cpp.

package sprax.media {

import sprax.events.EventDispatcher;
import sprax.net.URLRequest;
import sprax.utils.ByteArray;

public class SoundLoaderContext {
    public var bufferTime:Number = 1000;
    public var checkPolicyFile:Boolean = false;
    [recipe(ctor_store)] public function SoundLoaderContext(bufferTime:Number = 1000, checkPolicyFile:Boolean = false);
}

public final dynamic class ID3Info {
    public var songName:String;
    public var artist:String;
    public var album:String;
    public var year:String;
    public var comment:String;
    public var genre:String;
    public var track:String;
    [recipe(ctor)] public function ID3Info();
}

public final class SoundCodec {
    public static const NELLYMOSER:String = "NellyMoser";
    public static const SPEEX:String = "Speex";
    [recipe(ctor)] public function SoundCodec();
}

[native(cls="SoundClass", instance="SoundObject")]
public class Sound extends EventDispatcher {
    public function Sound(stream:URLRequest = null, context:SoundLoaderContext = null);
    public function load(stream:URLRequest, context:SoundLoaderContext = null):void;
    internal function _buildLoaderContext(context:SoundLoaderContext):SoundLoaderContext;

    [native] internal function _load(stream:URLRequest, checkPolicyFile:Boolean, bufferTime:Number):void;
    [native] public function get url():String;
    [native] public function get isURLInaccessible():Boolean;
    [native] public function play(startTime:Number = 0, loops:int = 0, sndTransform:SoundTransform = null):SoundChannel;
    [native] public function get length():Number;
    [native] public function get isBuffering():Boolean;
    [native] public function get bytesLoaded():uint;
    [native] public function get bytesTotal():int;
    [native] public function get id3():ID3Info;
    [native] public function close():void;
    [native] public function extract(target:ByteArray, length:Number, startPosition:Number = -1):Number;
}

[native(cls="SoundChannelClass", instance="SoundChannelObject")]
public final class SoundChannel extends EventDispatcher {
    [recipe(ctor)] public function SoundChannel();

    [native] public function get position():Number;
    [native] public function get leftPeak():Number;
    [native] public function get rightPeak():Number;
    [native] public function get soundTransform():SoundTransform;
    [native] public function set soundTransform(sndTransform:SoundTransform):void;
    [native] public function stop():void;
}

[native(cls="SoundMixerClass", instance="SoundMixerObject")]
public final class SoundMixer {
    [recipe(ctor)] public function SoundMixer();

    [native] public static function get bufferTime():int;
    [native] public static function set bufferTime(bufferTime:int):void;
    [native] public static function get soundTransform():SoundTransform;
    [native] public static function set soundTransform(sndTransform:SoundTransform):void;
    [native] public static function stopAll():void;
    [native] public static function areSoundsInaccessible():Boolean;
    [native] public static function computeSpectrum(outputArray:ByteArray, FFTMode:Boolean = false, stretchFactor:int = 0):void;
}

}
