// sprax.geom.Transform: the transform of one display object. It keeps no
// values of its own: the natives (zemplar::TransformObject,
// transform_object.cpp) read and write the object's node on every access;
// the compiled half is the constructor.

package sprax.geom {

import sprax.display.DisplayObject;

[native(cls="TransformClass", instance="TransformObject")]
public class Transform {
    public function Transform(displayObject:DisplayObject);

    [native] private function ctor(displayObject:DisplayObject):void;
    [native] public function get matrix():Matrix;
    [native] public function set matrix(value:Matrix):void;
    [native] public function get colorTransform():ColorTransform;
    [native] public function set colorTransform(value:ColorTransform):void;
    [native] public function get concatenatedMatrix():Matrix;
    [native] public function get concatenatedColorTransform():ColorTransform;
    [native] public function get pixelBounds():Rectangle;
    [native] public function get matrix3D():Matrix3D;
    [native] public function set matrix3D(m:Matrix3D):void;
    [native] public function get perspectiveProjection():PerspectiveProjection;
    [native] public function set perspectiveProjection(pm:PerspectiveProjection):void;
    [native] public function getRelativeMatrix3D(relativeTo:DisplayObject):Matrix3D;
}

}
