// The builtin main script: the core classes (Object, Class, Function,
// MethodClosure, Namespace, Boolean, Number, int, uint, String, Array and the
// five Vector classes), the global constants and functions, and the
// describeType helpers of package zemplar. It is the last script of the
// builtin block.

// The main script's initialiser is written by hand: it creates the core
// classes in dependency order, runs Object.init and builds the templates.
[init(compiled)]

package {

public namespace AS3 = "http://zemplar.invalid/AS3/2024";

// ---------------------------------------------------------------------------
// Object
[native(cls="ObjectClass")]
public dynamic class Object {
    public static const length:int = 1;

    [native] internal static function _hasOwnProperty(o:*, V:String):Boolean;
    [native] internal static function _propertyIsEnumerable(o:*, V:String):Boolean;
    [native] internal static function _setPropertyIsEnumerable(o:*, V:String, enumerable:Boolean):void;
    [native] internal static function _isPrototypeOf(o:*, V:*):Boolean;
    [native] internal static function _toString(o:*):String;

    internal static function _dontEnumPrototype(proto:Object):void;

    // Gives Object.prototype its functions; run once by the script initialiser.
    internal static function init():* activation {
        closure hasOwnProperty(V:* = undefined):Boolean;
        closure propertyIsEnumerable(V:* = undefined):*;
        closure setPropertyIsEnumerable(name:String, enumerable:Boolean):void;
        closure isPrototypeOf(V:* = undefined):Boolean;
        // One function object serves as toString and toLocaleString.
        closure toString():String;
        closure valueOf():*;
    }

    AS3 function isPrototypeOf(V:* = undefined):Boolean;
    AS3 function hasOwnProperty(V:* = undefined):Boolean;
    AS3 function propertyIsEnumerable(V:* = undefined):Boolean;

    [recipe(ctor)] public function Object();
}

// ---------------------------------------------------------------------------
// Class
[native(cls="ClassClass", instance="ClassClosure")]
public dynamic class Class {
    public static const length:int = 1;

    [native] public final function get prototype():*;

    [recipe(ctor)] public function Class();
}

// ---------------------------------------------------------------------------
// Function
[native(cls="FunctionClass", instance="FunctionObject")]
[cinit(compiled)]
public dynamic class Function {
    public static const length:int = 1;

    // Returns a new function that does nothing (the MethodClosure prototype).
    internal static function emptyCtor():* activation {
        [recipe(empty)] closure empty():void;
    }

    [native] public function get prototype():*;
    [native] public function set prototype(p:*):void;
    [native] public function get length():int;
    [native] public function call(thisArg:* = undefined, ...args):*;
    [native] public function apply(thisArg:* = undefined, argArray:* = undefined):*;

    [recipe(ctor)] public function Function();

    // Prototype functions; toString also serves as toLocaleString.
    closure toString():String;
    closure call(thisArg:* = undefined, ...args):*;
    closure apply(thisArg:* = undefined, argArray:* = undefined):*;
}

// ---------------------------------------------------------------------------
// MethodClosure: bound methods made by the virtual machine.
[native(cls="MethodClosureClass", instance="MethodClosure")]
internal final class MethodClosure extends Function {
    override public function get prototype():*;
    override public function set prototype(p:*):void;

    [recipe(ctor)] public function MethodClosure();
}

// ---------------------------------------------------------------------------
// Namespace
[native(cls="NamespaceClass", instance="Namespace")]
[cinit(compiled)]
public final class Namespace {
    public static const length:* = 2;

    [native] public function get prefix():*;
    [native] public function get uri():String;

    AS3 function valueOf():String;
    AS3 function toString():String;

    [recipe(ctor)] public function Namespace(prefix:* = undefined, uri:* = undefined);

    closure valueOf():String;
    closure toString():String;
}

// ---------------------------------------------------------------------------
// Boolean
[native(cls="BooleanClass")]
[cinit(compiled)]
public final class Boolean {
    public static const length:int = 1;

    AS3 function toString():String;
    AS3 function valueOf():Boolean;

    [recipe(ctor)] public function Boolean(value:* = undefined);

    closure toString():String;
    closure valueOf():Boolean;
}

// ---------------------------------------------------------------------------
// Number
[native(cls="NumberClass")]
[cinit(compiled)]
public final class Number {
    public static const length:int = 1;
    public static const NaN:Number = NaN;
    public static const NEGATIVE_INFINITY:Number = -Infinity;
    public static const POSITIVE_INFINITY:Number = Infinity;
    public static const MIN_VALUE:Number = 4.9e-324;
    public static const MAX_VALUE:Number = 1.7976931348623157e308;
    public static const DTOSTR_FIXED:int = 1;
    public static const DTOSTR_PRECISION:int = 2;
    public static const DTOSTR_EXPONENTIAL:int = 3;

    [native] private static function _numberToString(n:Number, radix:int):String;
    [native] private static function _convert(n:Number, precision:int, mode:int):String;

    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():Number;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;

    [recipe(ctor)] public function Number(value:* = 0);

    // toString also serves as toLocaleString.
    closure toString(radix:* = 10):String;
    closure valueOf():Number;
    closure toExponential(p:* = 0):String;
    closure toPrecision(p:* = 0):String;
    closure toFixed(p:* = 0):String;
}

// ---------------------------------------------------------------------------
// int
[native(cls="IntClass")]
[cinit(compiled)]
public final class int {
    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;
    public static const length:int = 1;

    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():int;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;

    [recipe(ctor)] public function int(value:* = 0);

    // The same six prototype names and signatures as Number's.
    closure toString(radix:* = 10):String;
    closure valueOf():Number;
    closure toExponential(p:* = 0):String;
    closure toPrecision(p:* = 0):String;
    closure toFixed(p:* = 0):String;
}

// ---------------------------------------------------------------------------
// uint
[native(cls="UIntClass")]
[cinit(compiled)]
public final class uint {
    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;
    public static const length:int = 1;

    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():uint;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;

    [recipe(ctor)] public function uint(value:* = 0);

    closure toString(radix:* = 10):String;
    closure valueOf():Number;
    closure toExponential(p:* = 0):String;
    closure toPrecision(p:* = 0):String;
    closure toFixed(p:* = 0):String;
}

// ---------------------------------------------------------------------------
// String: string values are primitive; the instance natives take a String.
[native(cls="StringClass", instance="String")]
[cinit(compiled)]
public final class String {
    public static const length:int = 1;

    [native] AS3 static function fromCharCode(...codes):String;
    [native] private static function _match(s:String, pattern:*):Array;
    [native] private static function _replace(s:String, pattern:*, replacement:*):String;
    [native] private static function _search(s:String, pattern:*):int;
    [native] private static function _split(s:String, delimiter:*, limit:uint):Array;

    [native] public function get length():int;

    [native] private function _indexOf(s:String, i:int = 0):int;
    [native] AS3 function indexOf(s:String = "undefined", i:Number = 0):int;
    [native] private function _lastIndexOf(s:String, i:int = 0x7fffffff):int;
    [native] AS3 function lastIndexOf(s:String = "undefined", i:Number = 0x7fffffff):int;
    [native] private function _charAt(i:int = 0):String;
    [native] AS3 function charAt(i:Number = 0):String;
    [native] private function _charCodeAt(i:int = 0):Number;
    [native] AS3 function charCodeAt(i:Number = 0):Number;
    AS3 function concat(...args):String;
    [native] AS3 function localeCompare(other:String = undefined):int;
    AS3 function match(p:* = undefined):Array;
    AS3 function replace(p:* = undefined, repl:* = undefined):String;
    AS3 function search(p:* = undefined):int;
    [native] private function _slice(start:int = 0, end:int = 0x7fffffff):String;
    [native] AS3 function slice(start:Number = 0, end:Number = 0x7fffffff):String;
    AS3 function split(delim:* = undefined, limit:* = 4294967295):Array;
    [native] private function _substring(start:int = 0, end:int = 0x7fffffff):String;
    [native] AS3 function substring(start:Number = 0, end:Number = 0x7fffffff):String;
    [native] private function _substr(start:int = 0, len:int = 0x7fffffff):String;
    [native] AS3 function substr(start:Number = 0, len:Number = 0x7fffffff):String;
    [native] AS3 function toLowerCase():String;
    [recipe(forward="toLowerCase")] AS3 function toLocaleLowerCase():String;
    [native] AS3 function toUpperCase():String;
    [recipe(forward="toUpperCase")] AS3 function toLocaleUpperCase():String;
    AS3 function toString():String;
    AS3 function valueOf():String;

    [recipe(ctor)] public function String(value:* = "");

    // The class's public fromCharCode property.
    closure fromCharCode(...codes):String;

    // Prototype functions. toLowerCase also serves as toLocaleLowerCase,
    // toUpperCase as toLocaleUpperCase.
    closure indexOf(s:String = "undefined", i:Number = 0):int;
    closure lastIndexOf(s:String = "undefined", i:Number = 0x7fffffff):int;
    closure charAt(i:Number = 0):String;
    closure charCodeAt(i:Number = 0):Number;
    closure concat(...args):String;
    closure localeCompare(other:String):int;
    closure match(p:*):Array;
    closure replace(p:*, repl:*):String;
    closure search(p:*):int;
    closure slice(start:Number = 0, end:Number = 0x7fffffff):String;
    closure split(delim:*, limit:* = 4294967295):Array;
    closure substring(start:Number = 0, end:Number = 0x7fffffff):String;
    closure substr(start:Number = 0, len:Number = 0x7fffffff):String;
    closure toLowerCase():String;
    closure toUpperCase():String;
    closure toString():String;
    closure valueOf():String;
}

// ---------------------------------------------------------------------------
// Array
[native(cls="ArrayClass", instance="ArrayObject")]
[cinit(compiled)]
public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;

    private static final function _join(o:*, sep:*):String;
    [native(fn="pop")] private static final function _pop(o:*):*;
    [native(fn="reverse")] private static final function _reverse(o:*):*;
    [native(fn="concat")] private static final function _concat(o:*, args:Array):Array;
    [native(fn="shift")] private static final function _shift(o:*):*;
    [native(fn="slice")] private static final function _slice(o:*, A:Number, B:Number):Array;
    [native(fn="unshift")] private static final function _unshift(o:*, args:Array):uint;
    [native(fn="splice")] private static final function _splice(o:*, args:Array):Array;
    [native(fn="sort")] private static final function _sort(o:*, args:Array):*;
    [native(fn="sortOn")] private static final function _sortOn(o:*, names:*, options:*):*;
    [native(fn="indexOf")] private static final function _indexOf(o:*, searchElement:*, fromIndex:int):int;
    [native(fn="lastIndexOf")] private static final function _lastIndexOf(o:*, searchElement:*, fromIndex:int = 0):int;
    [native(fn="every")] private static final function _every(o:*, callback:Function, thisObject:*):Boolean;
    [native(fn="filter")] private static final function _filter(o:*, callback:Function, thisObject:*):Array;
    [native(fn="forEach")] private static final function _forEach(o:*, callback:Function, thisObject:*):void;
    [native(fn="map")] private static final function _map(o:*, callback:Function, thisObject:*):Array;
    [native(fn="some")] private static final function _some(o:*, callback:Function, thisObject:*):Boolean;

    [native] public function get length():uint;
    [native] public function set length(newLength:uint):void;

    AS3 function join(sep:* = undefined):String;
    [native] AS3 function pop():*;
    [native] AS3 function push(...rest):uint;
    AS3 function reverse():Array;
    AS3 function concat(...rest):Array;
    AS3 function shift():*;
    AS3 function slice(A:* = 0, B:* = 4294967295):Array;
    [native] AS3 function unshift(...rest):uint;
    AS3 function splice(...rest):*;
    AS3 function sort(...rest):*;
    AS3 function sortOn(names:*, options:* = 0):*;
    AS3 function indexOf(searchElement:*, fromIndex:* = 0):int;
    AS3 function lastIndexOf(searchElement:*, fromIndex:* = 0x7fffffff):int;
    AS3 function every(callback:Function, thisObject:* = null):Boolean;
    AS3 function filter(callback:Function, thisObject:* = null):Array;
    AS3 function forEach(callback:Function, thisObject:* = null):void;
    AS3 function map(callback:Function, thisObject:* = null):Array;
    AS3 function some(callback:Function, thisObject:* = null):Boolean;

    public function Array(...args);

    // Prototype functions, in the order the class initialiser creates them.
    closure join(sep:* = undefined):String;
    closure pop():*;
    closure toString():String;
    closure toLocaleString():String;
    closure push(...rest):uint;
    closure reverse():*;
    closure concat(...rest):Array;
    closure shift():*;
    closure slice(A:* = 0, B:* = 4294967295):Array;
    closure unshift(...rest):uint;
    closure splice(...rest):*;
    closure sort(...rest):*;
    closure sortOn(names:*, options:* = 0, ...rest):*;
    closure indexOf(searchElement:*, fromIndex:* = 0):int;
    closure lastIndexOf(searchElement:*, fromIndex:* = 0x7fffffff):int;
    closure every(callback:Function, thisObject:* = null):Boolean;
    closure filter(callback:Function, thisObject:* = null):Array;
    closure forEach(callback:Function, thisObject:* = null):void;
    closure map(callback:Function, thisObject:* = null):Array;
    closure some(callback:Function, thisObject:* = null):Boolean;
}

public const NaN:Number = NaN;
public const Infinity:Number = Infinity;
public const undefined:* = undefined;

// Global functions (natives of the toplevel; the receiver is the global object).
[native(fn="zemplar::Toplevel::decodeURI")] public function decodeURI(uri:String = "undefined"):String;
[native(fn="zemplar::Toplevel::decodeURIComponent")] public function decodeURIComponent(uri:String = "undefined"):String;
[native(fn="zemplar::Toplevel::encodeURI")] public function encodeURI(uri:String = "undefined"):String;
[native(fn="zemplar::Toplevel::encodeURIComponent")] public function encodeURIComponent(uri:String = "undefined"):String;
[native(fn="zemplar::Toplevel::isNaN")] public function isNaN(n:Number = NaN):Boolean;
[native(fn="zemplar::Toplevel::isFinite")] public function isFinite(n:Number = NaN):Boolean;
[native(fn="zemplar::Toplevel::parseInt")] public function parseInt(s:String = "NaN", radix:int = 0):Number;
[native(fn="zemplar::Toplevel::parseFloat")] public function parseFloat(s:String = "NaN"):Number;
[native(fn="zemplar::Toplevel::escape")] public function escape(s:String = "undefined"):String;
[native(fn="zemplar::Toplevel::unescape")] public function unescape(s:String = "undefined"):String;
[native(fn="zemplar::Toplevel::isXMLName")] public function isXMLName(str:* = undefined):Boolean;

// Constants the compiled bodies of the core classes use beyond the declared
// names: the names prototype functions report for a foreign receiver, and
// the texts they return.
pool {
    "String.prototype.toString"; "String.prototype.valueOf";
    "Number.prototype.toString"; "Number.prototype.valueOf";
    "int.prototype.toString"; "int.prototype.valueOf";
    "uint.prototype.toString"; "uint.prototype.valueOf";
    "Boolean.prototype.toString"; "Boolean.prototype.valueOf";
    "function Function() {}";
    "0"; "false"; "true"; comma = ","; "null"; "toLocaleString";
    AS3::toString; AS3::toLocaleString;
}

} // package

// ===========================================================================
// Vectors. The four specialisations share one design; they differ in the
// element type E, the element result type R and their own type V.
package __AS3__.vec {

[native(cls="VectorClass")]
public final dynamic class Vector {
    [recipe(ctor)] public function Vector();
}

// ---------------------------------------------------------------------------
// Vector.<*> and every other object element type: E Object, R *.
[native(cls="ObjectVectorClass", instance="ObjectVectorObject")]
[cinit(compiled)]
internal final dynamic class Vector$object {
    public function Vector$object(length:uint = 0, fixed:Boolean = false);

    [native(instance="VectorBaseObject")] public function get length():uint;
    [native] public function set length(value:uint):void;
    [native(instance="VectorBaseObject")] public function get fixed():Boolean;
    [native(instance="VectorBaseObject")] public function set fixed(f:Boolean):void;
    [native] private function get type():Object;
    [native] private function set type(t:Object):void;

    private function newThisType(length:uint = 0):Vector$object;
    private static final function castToThisType(value:*):Vector$object;

    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    AS3 function concat(...items):Vector$object;
    private function _concat(items:Array):*;
    AS3 function every(callback:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(callback:Function, thisObject:Object = null):void;
    AS3 function map(callback:Function, thisObject:Object = null):*;
    AS3 function some(callback:*, thisObject:Object = null):Boolean;
    AS3 function filter(callback:Function, thisObject:Object = null):Vector$object;
    AS3 function indexOf(searchElement:Object, fromIndex:Number = 0):Number;
    AS3 function lastIndexOf(searchElement:Object, fromIndex:Number = 0x7fffffff):Number;
    AS3 function reverse():Vector$object;
    AS3 function shift():*;
    private function _shift():*;
    AS3 function slice(start:Number = 0, end:Number = 0x7fffffff):Vector$object;
    private function _slice(start:Number = 0, end:Number = 0x7fffffff):*;
    AS3 function sort(compareArgument:*):Vector$object;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$object;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    private function clamp(value:Number, bound:uint):uint;

    [native(instance="VectorBaseObject")] AS3 function push(...rest):uint;
    [native] AS3 function unshift(...rest):uint;
    [native] AS3 function pop():*;
    [native] private function _reverse():void;
    [native] private function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:int):void;
    [native(instance="VectorBaseObject")] private function _filter(callback:Function, thisObject:*):*;
    [native(instance="VectorBaseObject")] private function _map(callback:Function, thisObject:*):*;

    [native] private static final function _every(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _forEach(o:*, callback:Function, thisObject:*):void;
    [native] private static final function _some(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _sort(o:*, args:Array):*;

    // Prototype functions, in the order the class initialiser creates them.
    closure toString():String;
    closure toLocaleString():String;
    closure join(separator:* = undefined):String;
    closure concat(...rest):*;
    closure every(callback:*, thisObject:* = undefined):Boolean;
    closure filter(callback:*, thisObject:* = undefined):*;
    closure forEach(callback:*, thisObject:* = undefined):void;
    closure indexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure lastIndexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure map(callback:*, thisObject:* = undefined):*;
    closure pop():*;
    closure push(...rest):uint;
    closure reverse():*;
    closure shift():*;
    closure slice(start:* = undefined, end:* = undefined):*;
    closure some(callback:*, thisObject:* = undefined):Boolean;
    closure sort(compareArgument:*):*;
    closure splice(start:*, deleteCount:*, ...rest):*;
    closure unshift(...rest):uint;
}

// ---------------------------------------------------------------------------
// Vector.<int>: E int, R int.
[native(cls="IntVectorClass", instance="IntVectorObject")]
[cinit(compiled)]
internal final dynamic class Vector$int {
    public function Vector$int(length:uint = 0, fixed:Boolean = false);

    [native(instance="VectorBaseObject")] public function get length():uint;
    [native] public function set length(value:uint):void;
    [native(instance="VectorBaseObject")] public function get fixed():Boolean;
    [native(instance="VectorBaseObject")] public function set fixed(f:Boolean):void;

    private static final function newThisType(length:uint = 0):Vector$int;
    private static final function castToThisType(value:*):Vector$int;

    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    AS3 function concat(...items):Vector$int;
    private function _concat(items:Array):*;
    AS3 function every(callback:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(callback:Function, thisObject:Object = null):void;
    AS3 function map(callback:Function, thisObject:Object = null):*;
    AS3 function some(callback:*, thisObject:Object = null):Boolean;
    AS3 function filter(callback:Function, thisObject:Object = null):Vector$int;
    AS3 function indexOf(searchElement:int, fromIndex:Number = 0):Number;
    AS3 function lastIndexOf(searchElement:int, fromIndex:Number = 0x7fffffff):Number;
    AS3 function reverse():Vector$int;
    AS3 function shift():int;
    private function _shift():*;
    AS3 function slice(start:Number = 0, end:Number = 0x7fffffff):Vector$int;
    private function _slice(start:Number = 0, end:Number = 0x7fffffff):*;
    AS3 function sort(compareArgument:*):Vector$int;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$int;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    private function clamp(value:Number, bound:uint):uint;

    [native(instance="VectorBaseObject")] AS3 function push(...rest):uint;
    [native] AS3 function unshift(...rest):uint;
    [native] AS3 function pop():int;
    [native] private function _reverse():void;
    [native] private function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:int):void;
    [native(instance="VectorBaseObject")] private function _filter(callback:Function, thisObject:*):*;
    [native(instance="VectorBaseObject")] private function _map(callback:Function, thisObject:*):*;

    [native] private static final function _every(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _forEach(o:*, callback:Function, thisObject:*):void;
    [native] private static final function _some(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _sort(o:*, args:Array):*;

    closure toString():String;
    closure toLocaleString():String;
    closure join(separator:* = undefined):String;
    closure concat(...rest):*;
    closure every(callback:*, thisObject:* = undefined):Boolean;
    closure filter(callback:*, thisObject:* = undefined):*;
    closure forEach(callback:*, thisObject:* = undefined):void;
    closure indexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure lastIndexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure map(callback:*, thisObject:* = undefined):*;
    closure pop():int;
    closure push(...rest):uint;
    closure reverse():*;
    closure shift():int;
    closure slice(start:* = undefined, end:* = undefined):*;
    closure some(callback:*, thisObject:* = undefined):Boolean;
    closure sort(compareArgument:*):*;
    closure splice(start:*, deleteCount:*, ...rest):*;
    closure unshift(...rest):uint;
}

// ---------------------------------------------------------------------------
// Vector.<uint>: E uint, R uint.
[native(cls="UIntVectorClass", instance="UIntVectorObject")]
[cinit(compiled)]
internal final dynamic class Vector$uint {
    public function Vector$uint(length:uint = 0, fixed:Boolean = false);

    [native(instance="VectorBaseObject")] public function get length():uint;
    [native] public function set length(value:uint):void;
    [native(instance="VectorBaseObject")] public function get fixed():Boolean;
    [native(instance="VectorBaseObject")] public function set fixed(f:Boolean):void;

    private static final function newThisType(length:uint = 0):Vector$uint;
    private static final function castToThisType(value:*):Vector$uint;

    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    AS3 function concat(...items):Vector$uint;
    private function _concat(items:Array):*;
    AS3 function every(callback:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(callback:Function, thisObject:Object = null):void;
    AS3 function map(callback:Function, thisObject:Object = null):*;
    AS3 function some(callback:*, thisObject:Object = null):Boolean;
    AS3 function filter(callback:Function, thisObject:Object = null):Vector$uint;
    AS3 function indexOf(searchElement:uint, fromIndex:Number = 0):Number;
    AS3 function lastIndexOf(searchElement:uint, fromIndex:Number = 0x7fffffff):Number;
    AS3 function reverse():Vector$uint;
    AS3 function shift():uint;
    private function _shift():*;
    AS3 function slice(start:Number = 0, end:Number = 0x7fffffff):Vector$uint;
    private function _slice(start:Number = 0, end:Number = 0x7fffffff):*;
    AS3 function sort(compareArgument:*):Vector$uint;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$uint;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    private function clamp(value:Number, bound:uint):uint;

    [native(instance="VectorBaseObject")] AS3 function push(...rest):uint;
    [native] AS3 function unshift(...rest):uint;
    [native] AS3 function pop():uint;
    [native] private function _reverse():void;
    [native] private function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:int):void;
    [native(instance="VectorBaseObject")] private function _filter(callback:Function, thisObject:*):*;
    [native(instance="VectorBaseObject")] private function _map(callback:Function, thisObject:*):*;

    [native] private static final function _every(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _forEach(o:*, callback:Function, thisObject:*):void;
    [native] private static final function _some(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _sort(o:*, args:Array):*;

    closure toString():String;
    closure toLocaleString():String;
    closure join(separator:* = undefined):String;
    closure concat(...rest):*;
    closure every(callback:*, thisObject:* = undefined):Boolean;
    closure filter(callback:*, thisObject:* = undefined):*;
    closure forEach(callback:*, thisObject:* = undefined):void;
    closure indexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure lastIndexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure map(callback:*, thisObject:* = undefined):*;
    closure pop():uint;
    closure push(...rest):uint;
    closure reverse():*;
    closure shift():uint;
    closure slice(start:* = undefined, end:* = undefined):*;
    closure some(callback:*, thisObject:* = undefined):Boolean;
    closure sort(compareArgument:*):*;
    closure splice(start:*, deleteCount:*, ...rest):*;
    closure unshift(...rest):uint;
}

// ---------------------------------------------------------------------------
// Vector.<Number>: E Number, R Number.
[native(cls="DoubleVectorClass", instance="DoubleVectorObject")]
[cinit(compiled)]
internal final dynamic class Vector$double {
    public function Vector$double(length:uint = 0, fixed:Boolean = false);

    [native(instance="VectorBaseObject")] public function get length():uint;
    [native] public function set length(value:uint):void;
    [native(instance="VectorBaseObject")] public function get fixed():Boolean;
    [native(instance="VectorBaseObject")] public function set fixed(f:Boolean):void;

    private static final function newThisType(length:uint = 0):Vector$double;
    private static final function castToThisType(value:*):Vector$double;

    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    AS3 function concat(...items):Vector$double;
    private function _concat(items:Array):*;
    AS3 function every(callback:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(callback:Function, thisObject:Object = null):void;
    AS3 function map(callback:Function, thisObject:Object = null):*;
    AS3 function some(callback:*, thisObject:Object = null):Boolean;
    AS3 function filter(callback:Function, thisObject:Object = null):Vector$double;
    AS3 function indexOf(searchElement:Number, fromIndex:Number = 0):Number;
    AS3 function lastIndexOf(searchElement:Number, fromIndex:Number = 0x7fffffff):Number;
    AS3 function reverse():Vector$double;
    AS3 function shift():Number;
    private function _shift():*;
    AS3 function slice(start:Number = 0, end:Number = 0x7fffffff):Vector$double;
    private function _slice(start:Number = 0, end:Number = 0x7fffffff):*;
    AS3 function sort(compareArgument:*):Vector$double;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$double;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    private function clamp(value:Number, bound:uint):uint;

    [native(instance="VectorBaseObject")] AS3 function push(...rest):uint;
    [native] AS3 function unshift(...rest):uint;
    [native] AS3 function pop():Number;
    [native] private function _reverse():void;
    [native] private function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:int):void;
    [native(instance="VectorBaseObject")] private function _filter(callback:Function, thisObject:*):*;
    [native(instance="VectorBaseObject")] private function _map(callback:Function, thisObject:*):*;

    [native] private static final function _every(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _forEach(o:*, callback:Function, thisObject:*):void;
    [native] private static final function _some(o:*, callback:Function, thisObject:*):Boolean;
    [native] private static final function _sort(o:*, args:Array):*;

    closure toString():String;
    closure toLocaleString():String;
    closure join(separator:* = undefined):String;
    closure concat(...rest):*;
    closure every(callback:*, thisObject:* = undefined):Boolean;
    closure filter(callback:*, thisObject:* = undefined):*;
    closure forEach(callback:*, thisObject:* = undefined):void;
    closure indexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure lastIndexOf(searchElement:*, fromIndex:* = undefined):Number;
    closure map(callback:*, thisObject:* = undefined):*;
    closure pop():Number;
    closure push(...rest):uint;
    closure reverse():*;
    closure shift():Number;
    closure slice(start:* = undefined, end:* = undefined):*;
    closure some(callback:*, thisObject:* = undefined):Boolean;
    closure sort(compareArgument:*):*;
    closure splice(start:*, deleteCount:*, ...rest):*;
    closure unshift(...rest):uint;
}

} // package __AS3__.vec

// ===========================================================================
// Type description: describeType builds XML from describeTypeJSON's tree.
package zemplar {

public const extendsXml:XML;
public const implementsXml:XML;
public const constructorXml:XML;
public const constantXml:XML;
public const variableXml:XML;
public const accessorXml:XML;
public const methodXml:XML;
public const parameterXml:XML;
public const metadataXml:XML;
public const argXml:XML;
public const typeXml:XML;
public const factoryXml:XML;

public const HIDE_NSURI_METHODS:uint = 0x001;
public const INCLUDE_BASES:uint = 0x002;
public const INCLUDE_INTERFACES:uint = 0x004;
public const INCLUDE_VARIABLES:uint = 0x008;
public const INCLUDE_ACCESSORS:uint = 0x010;
public const INCLUDE_METHODS:uint = 0x020;
public const INCLUDE_METADATA:uint = 0x040;
public const INCLUDE_CONSTRUCTOR:uint = 0x080;
public const INCLUDE_TRAITS:uint = 0x100;
public const USE_ITRAITS:uint = 0x200;
public const HIDE_OBJECT:uint = 0x400;
// The OR of every flag above except USE_ITRAITS (1535), computed by the
// script initialiser.
public const SPRAX10_FLAGS:uint;

[native(fn="zemplar::DescribeType::describeTypeJSON")] public function describeTypeJSON(o:*, flags:uint):Object;
[native(fn="zemplar::DescribeType::getQualifiedClassName")] public function getQualifiedClassName(value:*):String;
[native(fn="zemplar::DescribeType::getQualifiedSuperclassName")] public function getQualifiedSuperclassName(value:*):String;

public function describeType(value:*, flags:uint):XML;
public function describeTraits(x:XML, traits:Object):void;
public function describeParams(x:XML, parameters:Object):void;
public function describeMetadata(x:XML, metadata:Array):void;
public function finish(e:XML, member:Object):void;

// Element templates and the description's keys and attributes.
pool {
    extendsXmlText = "<extendsClass/>"; implementsXmlText = "<implementsInterface/>";
    constructorXmlText = "<constructor/>"; constantXmlText = "<constant/>";
    variableXmlText = "<variable/>"; accessorXmlText = "<accessor/>";
    methodXmlText = "<method/>"; parameterXmlText = "<parameter/>";
    metadataXmlText = "<metadata/>"; argXmlText = "<arg/>";
    typeXmlText = "<type/>"; factoryXmlText = "<factory/>";
    "traits"; "bases"; "interfaces"; "variables"; "accessors"; "methods"; "metadata";
    "isDynamic"; "isFinal"; "isStatic"; "access"; "readonly"; "declaredBy";
    "returnType"; "parameters"; "optional"; "key"; "value"; "base"; "index";
    AS3::appendChild; AS3::copy;
}

} // package zemplar
