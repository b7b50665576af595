package {
  [native(cls="ErrorClass", instance="ErrorObject")]
  [cinit(compiled)]
  public dynamic class Error {
    public static const length:int = 1;
    public var message:*;
    public var name:*;
    private var _errorID:int;
    [native] public static function getErrorMessage(index:int):String;
    public static function throwError(type:Class, index:uint, ...rest):* activation {
      var type:Class;
      var index:uint;
      var rest:Array;
      var f:Function;
      closure replacer(match:String, offset:int, whole:String):String;
    }
    public function Error(message:* = "", id:* = 0);
    [native] public function getStackTrace():String;
    [recipe(get=_errorID)] public function get errorID():int;
    pool { pattern = "%[0-9]"; AS3::toString; }
  }

  [native(cls="DefinitionErrorClass", instance="DefinitionErrorObject")]
  public dynamic class DefinitionError extends Error {
    public static const length:int = 1;
    public function DefinitionError(message:* = "", id:* = 0);
  }

  [native(cls="EvalErrorClass", instance="EvalErrorObject")]
  public dynamic class EvalError extends Error {
    public static const length:int = 1;
    public function EvalError(message:* = "", id:* = 0);
  }

  [native(cls="RangeErrorClass", instance="RangeErrorObject")]
  public dynamic class RangeError extends Error {
    public static const length:int = 1;
    public function RangeError(message:* = "", id:* = 0);
  }

  [native(cls="ReferenceErrorClass", instance="ReferenceErrorObject")]
  public dynamic class ReferenceError extends Error {
    public static const length:int = 1;
    public function ReferenceError(message:* = "", id:* = 0);
  }

  [native(cls="SecurityErrorClass", instance="SecurityErrorObject")]
  public dynamic class SecurityError extends Error {
    public static const length:int = 1;
    public function SecurityError(message:* = "", id:* = 0);
  }

  [native(cls="SyntaxErrorClass", instance="SyntaxErrorObject")]
  public dynamic class SyntaxError extends Error {
    public static const length:int = 1;
    public function SyntaxError(message:* = "", id:* = 0);
  }

  [native(cls="TypeErrorClass", instance="TypeErrorObject")]
  public dynamic class TypeError extends Error {
    public static const length:int = 1;
    public function TypeError(message:* = "", id:* = 0);
  }

  [native(cls="URIErrorClass", instance="URIErrorObject")]
  public dynamic class URIError extends Error {
    public static const length:int = 1;
    public function URIError(message:* = "", id:* = 0);
  }

  [native(cls="VerifyErrorClass", instance="VerifyErrorObject")]
  public dynamic class VerifyError extends Error {
    public static const length:int = 1;
    public function VerifyError(message:* = "", id:* = 0);
  }

  [native(cls="UninitializedErrorClass", instance="UninitializedErrorObject")]
  public dynamic class UninitializedError extends Error {
    public static const length:int = 1;
    public function UninitializedError(message:* = "", id:* = 0);
  }

  [native(cls="ArgumentErrorClass", instance="ArgumentErrorObject")]
  public dynamic class ArgumentError extends Error {
    public static const length:int = 1;
    public function ArgumentError(message:* = "", id:* = 0);
  }
}
