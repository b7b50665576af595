// The shader classes of sprax.display. The shader service of this platform
// has no shader programs: a Shader keeps its ShaderData and precision (natives
// of zemplar::ShaderObject) but never yields a program, so fills and blends
// with it are refused; of the byte code only its presence counts. The
// compiled halves (shader_compiled.cpp) route byte code into the natives.

package sprax.display {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;

[native(cls="ShaderClass", instance="ShaderObject")]
public class Shader {
    public function Shader(code:ByteArray = null);

    public function set byteCode(code:ByteArray):void;
    [native] public function get data():ShaderData;
    [native] public function set data(p:ShaderData):void;
    [native] public function get precisionHint():String;
    [native] public function set precisionHint(p:String):void;
}

[native(cls="ShaderDataClass", instance="ShaderDataObject")]
public final dynamic class ShaderData {
    public function ShaderData(byteCode:ByteArray);

    [native] private function _setByteCode(code:ByteArray):void;
}

[native(cls="ShaderInputClass", instance="ShaderInputObject")]
public final dynamic class ShaderInput {
    [recipe(ctor)] public function ShaderInput();

    [native] public function get input():Object;
    [native] public function set input(value:Object):void;
    [native] public function get width():int;
    [native] public function set width(value:int):void;
    [native] public function get height():int;
    [native] public function set height(value:int):void;
    [native] public function get channels():int;
    [native] public function get index():int;
}

[native(cls="ShaderParameterClass", instance="ShaderParameterObject")]
public final dynamic class ShaderParameter {
    [recipe(ctor)] public function ShaderParameter();

    [native] public function get value():Array;
    [native] public function set value(v:Array):void;
    [native] public function get type():String;
    [native] public function get index():int;
}

[native(cls="ShaderJobClass", instance="ShaderJobObject")]
public class ShaderJob extends EventDispatcher {
    public function ShaderJob(shader:Shader = null, target:Object = null, width:int = 0, height:int = 0);

    [native] public function start(waitForCompletion:Boolean = false):void;
    [native] public function cancel():void;
    [native] public function get shader():Shader;
    [native] public function set shader(s:Shader):void;
    [native] public function get target():Object;
    [native] public function set target(s:Object):void;
    [native] public function get width():int;
    [native] public function set width(v:int):void;
    [native] public function get height():int;
    [native] public function set height(v:int):void;
    [native] public function get progress():Number;
}

public final class ShaderPrecision {
    public static const FULL:String = "full";
    public static const FAST:String = "fast";
}

public final class ShaderParameterType {
    public static const FLOAT:String = "float";
    public static const FLOAT2:String = "float2";
    public static const FLOAT3:String = "float3";
    public static const FLOAT4:String = "float4";
    public static const INT:String = "int";
    public static const INT2:String = "int2";
    public static const INT3:String = "int3";
    public static const INT4:String = "int4";
    public static const BOOL:String = "bool";
    public static const BOOL2:String = "bool2";
    public static const BOOL3:String = "bool3";
    public static const BOOL4:String = "bool4";
    public static const MATRIX2X2:String = "matrix2x2";
    public static const MATRIX3X3:String = "matrix3x3";
    public static const MATRIX4X4:String = "matrix4x4";
}

}
