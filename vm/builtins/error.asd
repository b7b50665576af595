// The error classes: Error and its eleven subclasses, created by this script
// in declaration order. Instances are native error objects; the members of
// Error serve every subclass, which adds only its constructor and length.

package {

[native(cls="ErrorClass", instance="ErrorObject")]
[cinit(compiled)]
public dynamic class Error {
    public static const length:int = 1;

    [slot(1)] public var message:*;
    [slot(2)] public var name:*;
    [slot(3)] private var _errorID:int;

    [native] public static function getErrorMessage(index:int):String;

    // Builds the message from the id's template, replacing %1..%6 with the
    // rest arguments, and throws a new instance of type. Never returns.
    public static function throwError(type:Class, index:uint, ...rest):* activation {
        var type:Class;
        var index:uint;
        var rest:Array;
        var f:*;
        // The replacement function stored in f.
        closure substitute(match:*, offset:*, whole:*):String;
    }

    [native] public function getStackTrace():String;
    [recipe(get=_errorID)] public function get errorID():int;

    public function Error(message:* = "", id:* = 0);

    // Error.prototype.toString: "name" or "name: message".
    closure toString():String;

    pool { "%[0-9]"; "g"; nameSeparator = ": "; AS3::replace; }
}

[native(instance="DefinitionErrorObject")]
[cinit(compiled)]
public dynamic class DefinitionError extends Error {
    public static const length:int = 1;
    public function DefinitionError(message:* = "", id:* = 0);
}

[native(instance="EvalErrorObject")]
[cinit(compiled)]
public dynamic class EvalError extends Error {
    public static const length:int = 1;
    public function EvalError(message:* = "", id:* = 0);
}

[native(instance="RangeErrorObject")]
[cinit(compiled)]
public dynamic class RangeError extends Error {
    public static const length:int = 1;
    public function RangeError(message:* = "", id:* = 0);
}

[native(instance="ReferenceErrorObject")]
[cinit(compiled)]
public dynamic class ReferenceError extends Error {
    public static const length:int = 1;
    public function ReferenceError(message:* = "", id:* = 0);
}

[native(instance="SecurityErrorObject")]
[cinit(compiled)]
public dynamic class SecurityError extends Error {
    public static const length:int = 1;
    public function SecurityError(message:* = "", id:* = 0);
}

[native(instance="SyntaxErrorObject")]
[cinit(compiled)]
public dynamic class SyntaxError extends Error {
    public static const length:int = 1;
    public function SyntaxError(message:* = "", id:* = 0);
}

[native(instance="TypeErrorObject")]
[cinit(compiled)]
public dynamic class TypeError extends Error {
    public static const length:int = 1;
    public function TypeError(message:* = "", id:* = 0);
}

[native(instance="URIErrorObject")]
[cinit(compiled)]
public dynamic class URIError extends Error {
    public static const length:int = 1;
    public function URIError(message:* = "", id:* = 0);
}

[native(instance="VerifyErrorObject")]
[cinit(compiled)]
public dynamic class VerifyError extends Error {
    public static const length:int = 1;
    public function VerifyError(message:* = "", id:* = 0);
}

[native(instance="UninitializedErrorObject")]
[cinit(compiled)]
public dynamic class UninitializedError extends Error {
    public static const length:int = 1;
    public function UninitializedError(message:* = "", id:* = 0);
}

[native(instance="ArgumentErrorObject")]
[cinit(compiled)]
public dynamic class ArgumentError extends Error {
    public static const length:int = 1;
    public function ArgumentError(message:* = "", id:* = 0);
}

} // package
