// sprax.sampler and sprax.trace: what the virtual machine's sampler has
// collected (samples, sizes, member names, invocation counts), its control,
// and the debugger's trace settings. The natives (sampler_natives.h) answer
// neutral values without a sampler or debugger; the sample classes carry
// their members as constants that the natives fill. The compiled halves
// (sampler_compiled.cpp): StackFrame's toString, the three invocation-count
// functions and setSamplerCallback with the wrapper it installs.

package sprax.sampler {

[native(cls="StackFrameClass", instance="StackFrameObject")]
public final class StackFrame {
    [recipe(ctor)] public function StackFrame();
    public const name:String;
    public const file:String;
    public const line:uint;
    public const scriptID:Number = NaN;
    public function toString():String;
}

[native(cls="SampleClass", instance="SampleObject")]
public class Sample {
    [recipe(ctor)] public function Sample();
    public const time:Number = NaN;
    public const stack:Array;
}

[native(cls="NewObjectSampleClass", instance="NewObjectSampleObject")]
public final class NewObjectSample extends Sample {
    [recipe(ctor)] public function NewObjectSample();
    public const id:Number = NaN;
    public const type:Class;
    [native] public function get object():*;
    [native] public function get size():Number;
}

[native(cls="DeleteObjectSampleClass", instance="DeleteObjectSampleObject")]
public final class DeleteObjectSample extends Sample {
    [recipe(ctor)] public function DeleteObjectSample();
    public const id:Number = NaN;
    public const size:Number = NaN;
}

[native(fn="zemplar::SamplerFunctions::clearSamples")] public function clearSamples():void;
[native(fn="zemplar::SamplerFunctions::startSampling")] public function startSampling():void;
[native(fn="zemplar::SamplerFunctions::stopSampling")] public function stopSampling():void;
[native(fn="zemplar::SamplerFunctions::pauseSampling")] public function pauseSampling():void;
[native(fn="zemplar::SamplerFunctions::sampleInternalAllocs")] public function sampleInternalAllocs(b:Boolean):void;
public function setSamplerCallback(f:Function):void activation {
    var f:Function;
    var wrapper:Function;
    closure callbackWrapper():*;
}
[native(fn="zemplar::SamplerFunctions::_setSamplerCallback")] internal function _setSamplerCallback(f:Function):void;
[native(fn="zemplar::SamplerFunctions::getSize")] public function getSize(o:*):Number;
[native(fn="zemplar::SamplerFunctions::getMemberNames")] public function getMemberNames(o:Object, instanceNames:Boolean = false):Object;
[native(fn="zemplar::SamplerFunctions::getSamples")] public function getSamples():Object;
[native(fn="zemplar::SamplerFunctions::getSampleCount")] public function getSampleCount():Number;
public function getInvocationCount(obj:Object, qname:QName):Number;
public function getGetterInvocationCount(obj:Object, qname:QName):Number;
public function getSetterInvocationCount(obj:Object, qname:QName):Number;
[native(fn="zemplar::SamplerFunctions::_getInvocationCount")] internal function _getInvocationCount(obj:Object, qname:QName, type:uint):Number;
[native(fn="zemplar::SamplerFunctions::isGetterSetter")] public function isGetterSetter(obj:Object, qname:QName):Boolean;
[native(fn="zemplar::SamplerFunctions::getLexicalScopes")] public function getLexicalScopes(obj:Function):Array;
[native(fn="zemplar::SamplerFunctions::getSavedThis")] public function getSavedThis(obj:Function):Object;

}

package sprax.trace {

[native(cls="TraceClass")]
public class Trace {
    [recipe(ctor)] public function Trace();
    public static const OFF:int = 0;
    public static const METHODS:int = 1;
    public static const METHODS_WITH_ARGS:int = 2;
    public static const METHODS_AND_LINES:int = 3;
    public static const METHODS_AND_LINES_WITH_ARGS:int = 4;
    public static const FILE:* = 1;
    public static const LISTENER:* = 2;
    [native] public static function setLevel(l:int, target:int = 2):*;
    [native] public static function getLevel(target:int = 2):int;
    [native] public static function setListener(f:Function):*;
    [native] public static function getListener():Function;
}

}
