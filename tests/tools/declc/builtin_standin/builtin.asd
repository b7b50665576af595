// Stand-in of the builtin block's main script: the core classes (ids 0-15).
[init(compiled)]
package {
  public namespace AS3 = "http://zemplar.invalid/AS3/2024";

  [native(cls="ObjectClass")]
  public dynamic class Object {
    public static const length:int = 1;
    [native] public static function _hasOwnProperty(o:*, name:String):Boolean;
    [native] public static function _toString(o:*):String;
    AS3 function hasOwnProperty(name:* = undefined):Boolean;
    public function Object();
  }

  [native(cls="ClassClass", instance="ClassClosure")]
  public dynamic class Class {
    [native] public function get prototype():*;
  }

  [native(cls="FunctionClass", instance="FunctionObject")]
  public dynamic class Function {
    [native] public function get length():int;
    [native] public function call(thisArg:* = undefined, ...args):*;
  }

  [native(cls="NamespaceClass", instance="Namespace")]
  public final class Namespace {
    [native] public function get prefix():*;
    [native] public function get uri():String;
  }

  [native(cls="BooleanClass")]
  public final class Boolean {
    public static const length:int = 1;
  }

  [native(cls="NumberClass")]
  public final class Number {
    public static const NaN:Number = NaN;
    public static const MAX_VALUE:Number = 1.79769313486231e+308;
    [native] public static function _numberToString(n:Number, radix:int):String;
    AS3 function toString(radix:* = 10):String;
  }

  [native(cls="IntClass")]
  public final class int {
    public static const MAX_VALUE:int = 2147483647;
    public static const MIN_VALUE:int = -2147483648;
  }

  [native(cls="UIntClass")]
  public final class uint {
    public static const MAX_VALUE:uint = 4294967295;
  }

  [native(cls="StringClass", instance="String")]
  public final class String {
    [native] public function get length():int;
    [native] public function substring(start:Number = 0, end:Number = 2147483647):String;
    [native] public static function fromCharCode(...codes):String;
  }

  [native(cls="ArrayClass", instance="ArrayObject")]
  public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    [native] public function get length():uint;
    [native] public function set length(n:uint):void;
    [native] public function push(...args):uint;
    AS3 function join(sep:* = undefined):String;
  }

  [native(cls="MethodClosureClass", instance="MethodClosure")]
  final class MethodClosure extends Function {
    [native] override public function get length():int;
  }

  public const NaN:Number = NaN;
  public const Infinity:Number = Infinity;
  public const undefined:* = undefined;
  [native] public function isNaN(n:Number = NaN):Boolean;
  [native] public function parseInt(s:String = "NaN", radix:int = 0):Number;
  [native] public function trace(...args):void;
}

package __AS3__.vec {
  [native(cls="VectorClass")]
  public final class Vector {}

  [native(cls="ObjectVectorClass", instance="ObjectVectorObject")]
  public dynamic final class Vector$object {
    [native] public function get length():uint;
  }

  [native(cls="IntVectorClass", instance="IntVectorObject")]
  public dynamic final class Vector$int {
    [native] public function get length():uint;
  }

  [native(cls="UIntVectorClass", instance="UIntVectorObject")]
  public dynamic final class Vector$uint {
    [native] public function get length():uint;
  }

  [native(cls="DoubleVectorClass", instance="DoubleVectorObject")]
  public dynamic final class Vector$double {
    [native] public function get length():uint;
    [native] public function pop():Number;
  }
}
