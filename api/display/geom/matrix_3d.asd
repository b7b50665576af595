// sprax.geom.Matrix3D: a 4x4 transformation of 32-bit floats, row by row,
// points as row vectors on the left. The natives (zemplar::Matrix3DObject,
// matrix_3d_object.cpp) do the arithmetic and keep an attached matrix in
// step with its display object; the compiled half is the constructor and
// clone.

package sprax.geom {

[native(cls="Matrix3DClass", instance="Matrix3DObject")]
public class Matrix3D {
    public function Matrix3D(v:Vector.<Number> = null);
    public function clone():Matrix3D;

    [native] private function ctor(v:Vector.<Number>):void;
    [native] public function get rawData():Vector.<Number>;
    [native] public function set rawData(v:Vector.<Number>):void;
    [native] public function append(lhs:Matrix3D):void;
    [native] public function prepend(rhs:Matrix3D):void;
    [native] public function invert():Boolean;
    [native] public function identity():void;
    [native] public function decompose(orientationStyle:String = "eulerAngles"):Vector.<Vector3D>;
    [native] public function recompose(components:Vector.<Vector3D>, orientationStyle:String = "eulerAngles"):Boolean;
    [native] public function get position():Vector3D;
    [native] public function set position(pos:Vector3D):void;
    [native] public function appendTranslation(x:Number, y:Number, z:Number):void;
    [native] public function prependTranslation(x:Number, y:Number, z:Number):void;
    [native] public function appendRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void;
    [native] public function prependRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void;
    [native] public function appendScale(xScale:Number, yScale:Number, zScale:Number):void;
    [native] public function prependScale(xScale:Number, yScale:Number, zScale:Number):void;
    [native] public function transformVector(v:Vector3D):Vector3D;
    [native] public function deltaTransformVector(v:Vector3D):Vector3D;
    [native] public function transformVectors(vin:Vector.<Number>, vout:Vector.<Number>):void;
    [native] public function get determinant():Number;
    [native] public function transpose():void;
    [native] public function pointAt(pos:Vector3D, at:Vector3D = null, up:Vector3D = null):void;
    [native] public function interpolateTo(toMat:Matrix3D, percent:Number):void;
    [native] public static function interpolate(thisMat:Matrix3D, toMat:Matrix3D, percent:Number):Matrix3D;
}

}
