package {
  [native(cls="MathClass")]
  public final class Math {
    public static const PI:Number = 3.141592653589793;
    public static const E:Number = 2.718281828459045;
    [native] public static function abs(x:Number):Number;
    [native] public static function max(a:Number = -Infinity, b:Number = -Infinity, ...rest):Number;
  }
}
